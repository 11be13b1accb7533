# Turns docs/manual.txt into the Linux manual page (format=man) or the Windows zip's README.txt (format=text).
#
# The markup, one construct a line:
#   % ...          a comment
#   @linux, @windows, @all
#                  what follows is for the manual page only, the README.txt only, or both; it goes on with
#                  the paragraph or item before unless a blank line comes first
#   == TITLE       a section
#   1. text        a numbered step; its further lines are indented
#   : term         a term; the lines after it, up to a blank line, describe it
#   | text         a line shown as it is, in a fixed-width font (a blank one: a lone "|"), * and _ included
#   other lines    running text; a blank line ends a paragraph. In the manual page every source line stays a
#                  line (so write a sentence a line); the README.txt wraps them at 78 columns.
# In running text and terms, *words* are the window's controls and other literal names (bold in the manual page,
# in double quotes in the README.txt), _words_ are file names and commands (italic, or as they are), and
# @VERSION@ is the program's version.
#
# Variables (awk -v): format (man or text), version, date (the manual page's, YYYY-MM-DD), output (a file to write
# instead of standard output), crlf (1: the README.txt's lines end in CR LF).
BEGIN {
    if (format != "man" && format != "text") fail("format must be man or text")
    platform = format == "man" ? "linux" : "windows"
    width = 78
    shown = 1
    block = ""        # what is open: para, step, term or verbatim
    words = ""        # the text of the open block (README.txt)
    started = 0       # something has been written
    if (format == "text" && crlf) ORS = "\r\n"
    if (format == "man") {
        emit(".\\\" The manual page of korrimel, made from docs/manual.txt by docs/manual.awk: edit those.")
        emit(".TH KORRIMEL 1 \"" date "\" \"korrimel " version "\" \"User Commands\"")
    }
}

function fail(message) {
    printf "manual.awk: %s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
    failed = 1
    exit 1
}

function emit(line) {
    if (output != "") print line > output
    else print line
}

# ---- Inline text ----

# A minus sign for every dash that starts a word (options, -1, a dash standing alone), also one just inside a *name*
# or _name_ (or the font marks man_text put in their place), a hyphen for the others.
function man_dashes(s,    out, i, c, prev, run) {
    out = ""
    prev = " "
    run = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "-" && (run || index(" \"'([|/*_\001\002\003", prev) > 0)) {
            out = out "\\-"
            run = 1
        } else {
            out = out c
            run = 0
        }
        prev = c
    }
    return out
}

# Replaces each *x* (mark "*") or _x_ (mark "_") in s with before x after.
function markup(s, mark, before, after,    out, start, rest, end) {
    out = ""
    rest = s
    while ((start = index(rest, mark)) > 0) {
        end = index(substr(rest, start + 1), mark)
        if (end == 0) fail("unmatched " mark)
        out = out substr(rest, 1, start - 1) before substr(rest, start + 1, end - 1) after
        rest = substr(rest, start + end + 1)
    }
    return out rest
}

function man_text(s) {
    return man_literal(markup(markup(s, "*", "\001", "\002"), "_", "\003", "\002"))
}

# A line as it stands, but for the fonts that man_text marks with \001 (bold), \003 (italic) and \002 (roman): a
# fixed-width line (a configuration file, a command) keeps its * and _.
function man_literal(s) {
    gsub(/\\/, "\\e", s)
    s = man_dashes(s)
    gsub(/\001/, "\\fB", s)
    gsub(/\003/, "\\fI", s)
    gsub(/\002/, "\\fR", s)
    # A line that starts with a dot or a quote would be read as a request.
    if (s ~ /^[.']/) s = "\\&" s
    return s
}

function plain_text(s) {
    s = markup(s, "*", "\"", "\"")
    return markup(s, "_", "", "")
}

# ---- The README.txt's layout ----

function spaces(n,    s) {
    s = ""
    while (n-- > 0) s = s " "
    return s
}

# Fills the words into lines of at most 78 columns: the first after first, the others after an indent of rest.
function wrap(text, first, rest,    n, w, i, line, prefix) {
    n = split(text, w, " ")
    line = first
    prefix = first
    for (i = 1; i <= n; i++) {
        if (length(line) > length(prefix) && length(line) + 1 + length(w[i]) > width) {
            emit(line)
            prefix = spaces(rest)
            line = prefix
        }
        line = line (length(line) > length(prefix) ? " " : "") w[i]
    }
    if (length(line) > length(prefix)) emit(line)
}

function blank_before_block() {
    if (started) emit("")
    started = 1
}

# ---- Blocks ----

function close_block() {
    if (block == "" ) return
    if (format == "text") {
        if (block == "para") wrap(words, "", 0)
        else if (block == "step") wrap(words, sprintf("  %-4s", number), 6)
        else if (block == "term") wrap(words, spaces(6), 6)
    } else if (block == "verbatim") {
        emit(".fi")
        emit(".RE")
    }
    block = ""
    words = ""
}

function open_block(kind) {
    close_block()
    if (format == "text") {
        # A term's description follows it without a blank line; its term line was written already.
        if (kind != "term") blank_before_block()
    } else if (kind == "para" && !after_heading) {
        emit(".PP")
    } else if (kind == "verbatim") {
        if (!after_heading) emit(".PP")
        emit(".RS 4")
        emit(".nf")
    }
    after_heading = 0
    block = kind
}

function add_words(s) {
    sub(/^[ \t]+/, "", s)
    if (format == "man") emit(man_text(s))
    else words = words (words == "" ? "" : " ") plain_text(s)
}

# ---- The source, a line at a time ----

/^%/ { next }

# A switch leaves the open block open: the lines after it may go on with it, and a blank line ends it.
/^@(linux|windows|all)[ \t]*$/ {
    sub(/[ \t]*$/, "")
    shown = $0 == "@all" || $0 == "@" platform
    next
}

!shown { next }

{
    gsub(/@VERSION@/, version)
    if ($0 ~ /[^ -~]/) fail("not printable ASCII")
}

/^[ \t]*$/ {
    close_block()
    next
}

/^== / {
    close_block()
    title = substr($0, 4)
    if (format == "man") emit(".SH " man_text(title))
    else {
        blank_before_block()
        emit(title)
        emit(substr("------------------------------------------------------------------------------", 1, length(title)))
    }
    after_heading = 1
    next
}

/^\|( |$)/ {
    if (block != "verbatim") open_block("verbatim")
    line = substr($0, 3)
    # An empty line in the manual page's source would end the block.
    if (format == "man") emit(line == "" ? "\\&" : man_literal(line))
    else emit(line == "" ? "" : "    " line)
    next
}

/^[0-9]+\. / {
    open_block("step")
    number = substr($0, 1, index($0, " ") - 1)
    if (format == "man") emit(".IP " number " 4")
    add_words(substr($0, length(number) + 2))
    next
}

/^: / {
    close_block()
    term = substr($0, 3)
    if (format == "man") {
        emit(".TP")
        emit(man_text(term))
        after_heading = 0
    } else {
        blank_before_block()
        wrap(plain_text(term), "  ", 4)
    }
    open_block("term")
    next
}

{
    if (block == "" || block == "verbatim") open_block("para")
    add_words($0)
}

END {
    if (failed) exit 1
    close_block()
}
