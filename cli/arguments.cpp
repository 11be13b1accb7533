// Reads the command line as monitoring plugins read theirs: -w, -c and -t with a number each, in any order around
// the action, and every mistake refused with its reason.
#include "cli/arguments.h"

#include <charconv>

namespace cli {
namespace {

// The two spellings of one option. Both keep their dashes, because ValueOf compares them with the
// argument as it was typed.
struct Option {
    std::string_view shortName;
    std::string_view longName;
};

constexpr Option kWarning{"-w", "--warning"};
constexpr Option kCritical{"-c", "--critical"};
constexpr Option kTimeout{"-t", "--timeout"};

// A whole number from `lowest` to `highest` in plain decimal digits, nothing else.
std::optional<int64_t> Number(std::string_view text, int64_t lowest, int64_t highest) {
    // Twelve digits at most, so the value stays far below the int64_t limit and the result of
    // from_chars needs no check. Leading zeros count towards the twelve: "007" gives 7.
    if (text.empty() || text.size() > 12) return std::nullopt;
    // from_chars alone would take "-5" and would stop quietly at the x of "5x"; this loop refuses
    // both, and a plus sign or a space as well.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < lowest || value > highest) return std::nullopt;
    return value;
}

// Walks the arguments once, from left to right. It keeps a reference, so the vector must outlive
// it, and Next does not check the end: ask Done first.
class Reader {
public:
    explicit Reader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

    bool Done() const { return at_ == arguments_.size(); }
    std::string_view Next() { return arguments_[at_++]; }

    // The value of an option given as "-w 500", "-w500", "--warning 500" or "--warning=500", when `argument` is that
    // option; `missing` is set where it is and has no value.
    std::optional<std::string_view> ValueOf(const Option& option, std::string_view argument, bool& missing) {
        std::string_view rest;
        if (argument == option.shortName || argument == option.longName) {
            if (Done()) {
                missing = true;
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, and moves past it so that the main
            // loop does not meet it again. In "-w -c 5" the value of -w is "-c", which Number then
            // refuses.
            return Next();
        }
        if (argument.size() > option.shortName.size() && argument.starts_with(option.shortName) &&
            !argument.starts_with("--"))
            return argument.substr(option.shortName.size());
        // "--warning=" yields an empty value rather than a missing one, and Number refuses it.
        // "--warning500" fits no form and ends as an unknown option.
        if (argument.starts_with(std::string(option.longName) + "="))
            return argument.substr(option.longName.size() + 1);
        return std::nullopt;
    }

private:
    const std::vector<std::string_view>& arguments_;
    std::size_t at_ = 0;
};

Parsed Refused(std::string why) { return Parsed{std::nullopt, std::move(why)}; }

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

}  // namespace

const char* const kUsage =
    "Usage: korrimel --check DRIVE [-w MB] [-c MB] [-t SECONDS]\n"
    "       korrimel --fix DRIVE [-w MB] [-c MB] [-t SECONDS]\n"
    "       korrimel --fill DRIVE MB [-t SECONDS]\n"
    "       korrimel [--help | --version]\n";

// Works in two passes: the first looks for the arguments that must stand alone, the second reads
// from left to right. Rules that depend on several arguments wait until the second pass is over,
// since the options may come before or after the action.
Parsed ParseArguments(const std::vector<std::string_view>& arguments) {
    const auto alone = [](std::string_view a) { return a == "--help" || a == "-h" || a == "--version" || a == "-V"; };
    for (std::string_view argument : arguments) {
        if (!alone(argument)) continue;
        if (arguments.size() == 1) {
            Request request;
            request.action = argument == "--help" || argument == "-h" ? Action::Help : Action::Version;
            return Parsed{request, {}};
        }
        // There are at least two arguments here, so arguments[1] exists. "--check d: -h" names
        // '--check' as the other one; "-h -V" names '-V'.
        const std::string_view other = arguments[0] != argument ? arguments[0] : arguments[1];
        return Refused(std::string(argument) + " goes alone, without " + Quoted(other));
    }

    Request request;
    std::optional<std::string_view> action;
    bool thresholdGiven = false;
    // Kept as text until the loop is over, so that a threshold given with --fill is reported
    // before a bad number.
    std::optional<std::string_view> fillMB;
    // Each option with a number: its form, the numbers it takes, what it sets, and how it is to be written.
    struct NumberOption {
        const Option& option;
        int64_t lowest, highest;
        int32_t* into;
        bool threshold;
        const char* refusal;
    };
    // 0 stands for "no -t given": the table accepts nothing below 1, so it cannot come from the
    // command line.
    int32_t boundSeconds = 0;
    const NumberOption numberOptions[] = {
        {kWarning, 0, INT32_MAX, &request.warningMB, true, "-w needs a whole number of MB, such as -w 1024"},
        {kCritical, 0, INT32_MAX, &request.criticalMB, true, "-c needs a whole number of MB, such as -c 256"},
        {kTimeout, 1, 86400, &boundSeconds, false, "-t needs a whole number of seconds from 1 to 86400, such as -t 10"},
    };
    Reader reader(arguments);
    while (!reader.Done()) {
        const std::string_view argument = reader.Next();
        if (argument == "--check" || argument == "--fix" || argument == "--fill") {
            // A repeated action is refused too, even when it is the same one.
            if (action) return Refused(std::string(*action) + " and " + std::string(argument) + " cannot go together");
            action = argument;
            if (reader.Done()) return Refused(std::string(argument) + " needs a DRIVE, such as d:");
            request.drive = reader.Next();
            // The dash catches a forgotten drive: in "--check -w 500" the -w would otherwise be
            // taken as the drive.
            if (request.drive.empty() || request.drive[0] == '-')
                return Refused(std::string(argument) + " needs a DRIVE, such as d:, before " + Quoted(request.drive));
            request.action = argument == "--check" ? Action::Check : argument == "--fix" ? Action::Fix : Action::Fill;
            if (request.action == Action::Fill) {
                // The MB must follow the drive directly. "--fill d: -t 5 100" takes "-t" as the MB
                // and stops at '5' as an unexpected argument.
                if (reader.Done()) return Refused("--fill needs the number of MB after its DRIVE");
                fillMB = reader.Next();
            }
            continue;
        }
        bool known = false;
        for (const NumberOption& o : numberOptions) {
            bool missing = false;
            const std::optional<std::string_view> value = reader.ValueOf(o.option, argument, missing);
            // Neither a value nor a missing one means that the argument is not this option, so the
            // next is tried.
            if (!value && !missing) continue;
            // A missing value and a bad one end in the same refusal. When an option is repeated,
            // the last number stays.
            const std::optional<int64_t> number = missing ? std::nullopt : Number(*value, o.lowest, o.highest);
            if (!number) return Refused(o.refusal);
            *o.into = static_cast<int32_t>(*number);
            // Remembered apart from the numbers, because a threshold typed with its default value
            // would look as if it had not been given.
            thresholdGiven = thresholdGiven || o.threshold;
            known = true;
            break;
        }
        if (known) continue;
        if (argument.starts_with("-")) return Refused("unknown option " + Quoted(argument));
        return Refused("unexpected argument " + Quoted(argument));
    }
    // Without -t the request keeps the bound it was created with.
    if (boundSeconds > 0) request.boundSeconds = boundSeconds;
    // An empty command line ends here as well, as does one with options only.
    if (!action) return Refused("nothing to do: give --check, --fix or --fill with a DRIVE");
    if (request.action == Action::Fill) {
        if (thresholdGiven) return Refused("-w and -c belong to --check and --fix, not to --fill");
        const auto mb = Number(*fillMB, 0, INT32_MAX);
        if (!mb) return Refused("--fill needs a whole number of MB after its DRIVE, not " + Quoted(*fillMB));
        request.fillMB = static_cast<int32_t>(*mb);
    }
    // Compares the values in force, given or default: "-w 100" alone is refused against the
    // default of 256 for -c. Equal values pass.
    if (request.criticalMB > request.warningMB)
        return Refused("-c " + std::to_string(request.criticalMB) + " is above -w " +
                       std::to_string(request.warningMB) + ": CRITICAL would come before WARNING");
    return Parsed{request, {}};
}

// The usage lines come first, then the fixed text. `driveForms` goes in as it is and must end its
// own last line, since the Ctrl+C sentence follows directly; `manual` gets its line end here.
std::string HelpText(std::string_view driveForms, std::string_view manual) {
    std::string text = kUsage;
    text +=
        "\n"
        "Shows a drive's free space as old database engines see it, wrapped at 4 GB by\n"
        "their 32-bit arithmetic, beside the true figure, and writes the dummy file that\n"
        "gives them room again. Without arguments it opens its window; with these it\n"
        "does the same without one, for monitoring and scheduled tasks.\n"
        "\n"
        "  --check DRIVE  one line on the temporary files the engine can create there,\n"
        "                 as monitoring plugins print it; exit status 0 OK, 1 WARNING,\n"
        "                 2 CRITICAL, 3 UNKNOWN\n"
        "  --fix DRIVE    where the check is not OK and a dummy file helps, fill X.BIN\n"
        "                 on the drive with the suggested MB, then check again\n"
        "  --fill DRIVE MB  append MB megabytes to X.BIN on the drive\n"
        "  -w, --warning MB   WARNING below MB of temporary file (default 1024)\n"
        "  -c, --critical MB  CRITICAL below MB of temporary file (default 256)\n"
        "  -t, --timeout SECONDS  how long the drive may take to answer (default 2)\n"
        "  -h, --help     print this text and exit\n"
        "  -V, --version  print the version and exit\n"
        "\n";
    text += driveForms;
    text += "Ctrl+C stops a fill after the megabyte being written.\n\nThe manual: ";
    text += manual;
    text += "\n";
    return text;
}

}  // namespace cli
