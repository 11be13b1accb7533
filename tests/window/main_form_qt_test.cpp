// The main window driven through Qt itself: real mouse clicks, access keys, the focus chain, the controls' kinds and
// the drive selector while mounts come and go.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/dummy_file_filler.h"
#include "platform/disk_queries.h"
#include "platform/drive_map_posix.h"
#include "platform/message_pump.h"
#include "tests/fake_disk.h"
#include "tests/swapped_calls.h"
#include "ui/main_form.h"
#include "ui/widgets/widgets.h"

namespace {
QWidget* W(const widgets::TControl* control) { return static_cast<QWidget*>(control->NativeHandle()); }

// The sizes at which a widget was painted since it was last cleared.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) sizes.append(static_cast<QWidget*>(watched)->size());
        return false;
    }
};

// How long a step that lands a moment later may take on a machine busy with other work, in ms.
constexpr int kPatience = 20000;
}  // namespace

class MainFormQtTest : public QObject {
    Q_OBJECT

private:
    TMainForm* form_ = nullptr;
    QTemporaryDir dir_;

    std::string DummyFile() const { return (dir_.path() + "/X.BIN").toStdString(); }
    QString FocusedName() const {
        for (const char* name : {"Memo1", "Button2", "DriveComboBox1", "B_Fill", "Edit2", "SpinEdit1", "B_STOP"})
            if (form_->FindControl(name)->Focused()) return name;
        return "(none)";
    }

private slots:
    void init() {
        widgets::Application.Initialize();
        widgets::Application.CreateForm(form_);
        form_->Show();
        W(form_)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(W(form_)));
        form_->Edit2->SetText(DummyFile());
        QFile::remove(QString::fromStdString(DummyFile()));
    }
    void cleanup() {
        widgets::TStrings::SetInsertInterval(widgets::TStrings::kInsertInterval, widgets::TStrings::kInsertCostMultiple);
        widgets::Application.DestroyForms();
        widgets::Application.Initialize();
        plat::ResetDriveMap();
    }

    // A mouse click on the test button reaches the handler.
    void mouseClickRunsReport() {
        FakeDisk disk;
        FakeDisk::SetFreeBytes(3ull << 30);
        QTest::mouseClick(W(form_->Button2), Qt::LeftButton);
        QVERIFY(form_->Memo1->Lines().Count() < 23 || form_->Memo1->Lines()[0] != "Hi,");
        QCOMPARE(QString::fromStdString(FakeDisk::Answers().lastRoot),
                 QStringLiteral("%1:\\").arg(form_->DriveComboBox1->Drive()));
    }

    // Each access key reaches its control.
    void accessKeys_data() {
        QTest::addColumn<char>("key");
        QTest::addColumn<QString>("expectLastLine");
        QTest::addColumn<QString>("expectFocus");
        QTest::newRow("Alt+T report") << 't' << ""
                                      << "";
        QTest::newRow("Alt+F fill") << 'f' << "... finished"
                                    << "";
        QTest::newRow("Alt+M spin box") << 'm' << "Hi,"
                                        << "SpinEdit1";
    }
    void accessKeys() {
        QFETCH(char, key);
        QFETCH(QString, expectLastLine);
        QFETCH(QString, expectFocus);
        FakeDisk disk;
        FakeDisk::SetFreeBytes(3ull << 30);
        QTest::keyClick(W(form_), key, Qt::AltModifier);
        // A button's access key presses it visibly: the click lands a moment later, and on a busy machine
        // later still, so each outcome is waited for rather than looked at after a fixed pause.
        auto line = [this](bool last) {
            const std::vector<std::string> lines = form_->Memo1->Lines().ToVector();
            return lines.empty() ? QString() : QString::fromStdString(last ? lines.back() : lines.front());
        };
        if (key == 't') {
            QTRY_VERIFY_WITH_TIMEOUT(form_->Memo1->Lines().Count() != 23 || line(false) != "Hi,", kPatience);
        } else if (key == 'f') {
            QTRY_COMPARE_WITH_TIMEOUT(line(true), expectLastLine, kPatience);
            QVERIFY(QFile::exists(QString::fromStdString(DummyFile())));
        } else {
            QCOMPARE(line(false), expectLastLine);
        }
        if (!expectFocus.isEmpty()) QTRY_COMPARE_WITH_TIMEOUT(FocusedName(), expectFocus, kPatience);
    }

    // Alt+S stops a running fill: STOP is live inside the fill's event pass.
    void altSStopsFill() {
        form_->SpinEdit1->SetValue(50);
        int passes = 0;
        SwappedCalls pump(plat::Pump());
        pump->eventPass = [&] {
            widgets::Application.ProcessMessages();
            if (++passes != 3) return;
            // The key's click lands a moment later; this pass lasts until STOP has been handled.
            QTest::keyClick(W(form_), 's', Qt::AltModifier);
            QElapsedTimer waited;
            waited.start();
            while (FillRunning && waited.elapsed() < kPatience) widgets::Application.ProcessMessages();
        };
        QTest::mouseClick(W(form_->B_Fill), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form_->Memo1->Lines().ToVector().back()), QStringLiteral("... stopped"));
        QCOMPARE(QFileInfo(QString::fromStdString(DummyFile())).size(), qint64(3) * 1048576);
        QVERIFY(form_->B_Fill->Enabled());
        QVERIFY(!form_->B_STOP->Enabled());
    }

    // Alt with a letter that is no access key types nothing, as on Windows: "300" must not become "300s",
    // which counts as 0 chunks. Plain keys, AltGr and Ctrl+Alt (AltGr on some layouts) still type.
    void altLetterTypesNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        const int alt = Qt::AltModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("Alt+S, STOP disabled, spin box") << "SpinEdit1" << int(Qt::Key_S) << "s" << alt << "";
        QTest::newRow("Alt+Q spin box") << "SpinEdit1" << int(Qt::Key_Q) << "q" << alt << "";
        QTest::newRow("Alt+5 spin box") << "SpinEdit1" << int(Qt::Key_5) << "5" << alt << "";
        QTest::newRow("Alt+Q pane") << "Memo1" << int(Qt::Key_Q) << "q" << alt << "";
        QTest::newRow("Alt+Shift+Q pane") << "Memo1" << int(Qt::Key_Q) << "Q" << (alt | shift) << "";
        QTest::newRow("plain 5 spin box") << "SpinEdit1" << int(Qt::Key_5) << "5" << 0 << "5";
        QTest::newRow("Ctrl+Alt+Q as AltGr, pane") << "Memo1" << int(Qt::Key_Q) << "@" << (ctrl | alt) << "@";
        QTest::newRow("AltGr+Q spin box")
            << "SpinEdit1" << int(Qt::Key_Q) << "@" << int(Qt::GroupSwitchModifier) << "@";
    }
    void altLetterTypesNothing() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        widgets::TControl* target = form_->FindControl(control.toStdString());
        QVERIFY(target != nullptr);
        if (control == "SpinEdit1") form_->SpinEdit1->SetText("300");
        target->SetFocus();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) memo->moveCursor(QTextCursor::End);
        if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->end(false);
        const QString before = QString::fromStdString(target->Text());
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QString::fromStdString(target->Text()), before + typed);
        QVERIFY(!FillRunning);
    }

    // Catches a pane whose painting is held back while a fill runs (a blank scroll bar, old and new lines
    // mixed after a resize): a resize or a scroll in one event pass of a fill is painted, text and scroll bar
    // at their new size, by the end of the next pass, as when idle.
    void paneRepaintsAtOnceDuringAFill_data() {
        QTest::addColumn<bool>("resize");
        QTest::newRow("resize") << true;
        QTest::newRow("scroll") << false;
    }
    void paneRepaintsAtOnceDuringAFill() {
        QFETCH(bool, resize);
        auto* memo = qobject_cast<QPlainTextEdit*>(W(form_->Memo1));
        QWidget* text = memo->viewport();
        QWidget* bar = memo->verticalScrollBar();
        // Enough lines that the pane scrolls.
        for (int i = 0; i < 200; ++i) form_->Memo1->Lines().Add("line " + std::to_string(i));
        for (int i = 0; i < 5; ++i) widgets::Application.ProcessMessages();
        PaintWatch textPaints(text), barPaints(bar);
        const auto change = [&] {
            textPaints.sizes.clear();
            barPaints.sizes.clear();
            if (resize) {
                const widgets::Rect outer = form_->BoundsRect();
                form_->SetBoundsRect({outer.left, outer.top, outer.width + 120, outer.height + 90});
            } else {
                memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->value() / 2);
            }
        };
        const auto painted = [&] {
            return textPaints.sizes.contains(text->size()) && barPaints.sizes.contains(bar->size());
        };
        // Idle: the change and two event passes.
        change();
        for (int i = 0; i < 2; ++i) widgets::Application.ProcessMessages();
        QVERIFY(painted());

        // Lines go in at every pass, so that each pass of the fill follows an insertion.
        widgets::TStrings::SetInsertInterval(std::chrono::milliseconds(0), 0);
        form_->SpinEdit1->SetValue(30);
        int passes = 0;
        bool paintedInFill = false, updatesOff = false;
        SwappedCalls pump(plat::Pump());
        pump->eventPass = [&] {
            if (++passes == 15) change();
            widgets::Application.ProcessMessages();
            if (passes == 16) paintedInFill = painted();
            updatesOff = updatesOff || !memo->updatesEnabled() || !text->updatesEnabled() || !bar->updatesEnabled();
        };
        QTest::mouseClick(W(form_->B_Fill), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form_->Memo1->Lines().ToVector().back()), QStringLiteral("... finished"));
        QVERIFY(!updatesOff);
        QVERIFY(paintedInFill);
    }

    // Tab walks the controls in the designer's order, skipping the disabled file name and STOP.
    void focusChain() {
        QCOMPARE(FocusedName(), QStringLiteral("Memo1"));
        const QStringList expected{"Button2", "DriveComboBox1", "B_Fill", "SpinEdit1", "Memo1"};
        for (const QString& next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(FocusedName(), next);
        }
        form_->B_STOP->SetEnabled(true);
        form_->SpinEdit1->SetFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusedName(), QStringLiteral("B_STOP"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(FocusedName(), QStringLiteral("SpinEdit1"));
    }

    // The spin box takes letters and negatives from the keyboard, and its arrows step by one.
    void spinBoxTyping() {
        auto* spin = static_cast<QAbstractSpinBox*>(W(form_->SpinEdit1));
        form_->SpinEdit1->SetFocus();
        spin->selectAll();
        QTest::keyClicks(spin, "abc");
        QCOMPARE(form_->SpinEdit1->Text(), std::string("abc"));
        QCOMPARE(form_->SpinEdit1->Value(), 0);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(form_->SpinEdit1->Value(), 1);
        spin->selectAll();
        QTest::keyClicks(spin, "-7");
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(form_->SpinEdit1->Value(), -8);
        // The up arrow sits in the upper right corner.
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() - 5, 4));
        QCOMPARE(form_->SpinEdit1->Value(), -7);
    }

    // The pane: editable, vertical scroll bar always, wrapping, monospaced at 11 pixels; Tab leaves it.
    void memoAndFonts() {
        auto* memo = qobject_cast<QPlainTextEdit*>(W(form_->Memo1));
        QVERIFY(memo != nullptr);
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(QFontInfo(memo->font()).fixedPitch());
        QCOMPARE(QFontInfo(memo->font()).pixelSize(), 11);
        QCOMPARE(QFontInfo(W(form_->Button2)->font()).pixelSize(), 11);
        QVERIFY(!QFontInfo(W(form_->Button2)->font()).fixedPitch());
        QVERIFY(!W(form_->Edit2)->isEnabled());
        QCOMPARE(qobject_cast<QLabel*>(W(form_->Label2))->buddy(), W(form_->SpinEdit1));
    }

    // The selected drive's mount goes while mounts appear before it: the selector keeps it, listed and selected,
    // raises no change (the file name stays), Test and Fill on it fail; back again, both work on it again.
    void selectedDriveStaysPutWhileMountsComeAndGo() {
        const std::string root = dir_.path().toStdString();
        auto table = std::make_shared<std::string>();
        auto mountOnly = [&](std::initializer_list<const char*> folders) {
            *table = "1 0 8:0 / / rw - ext4 /dev/sda rw\n";
            int n = 1;
            for (const char* folder : folders) {
                QDir(dir_.path()).mkpath(folder);
                ++n;
                *table += std::to_string(n) + " 1 8:" + std::to_string(n) + " / " + root + "/" + folder +
                          " rw - ext4 /dev/sdx rw\n";
            }
        };
        auto popUp = [&] {
            auto* box = static_cast<QComboBox*>(W(form_->DriveComboBox1));
            box->showPopup();
            QStringList shown;
            for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
            box->hidePopup();
            return std::make_pair(shown, box->currentText());
        };
        const QString d = QStringLiteral("d: %1/d").arg(dir_.path()), e = QStringLiteral("e: %1/e").arg(dir_.path());

        mountOnly({"d", "e"});
        SwappedCalls mounts(plat::Mounts());
        mounts->mountTable = [table] { return *table; };
        widgets::Application.DestroyForms();
        plat::ResetDriveMap();
        plat::BindDiskQueries();
        widgets::Application.CreateForm(form_);
        form_->Show();
        form_->DriveComboBox1->SetDrive('e');
        QCOMPARE(form_->Edit2->Text(), std::string("e:\\X.BIN"));
        form_->SpinEdit1->SetValue(1);

        mountOnly({"0", "d"});
        auto [shown, current] = popUp();
        QCOMPARE(shown, (QStringList{"c: /", d, e, QStringLiteral("f: %1/0").arg(dir_.path())}));
        QCOMPARE(current, e);
        QCOMPARE(form_->DriveComboBox1->Drive(), 'e');
        QCOMPARE(form_->Edit2->Text(), std::string("e:\\X.BIN"));
        QTest::mouseClick(W(form_->Button2), Qt::LeftButton);
        QVERIFY(form_->Memo1->Lines().ToVector().back().rfind("ERROR", 0) == 0);
        QTest::mouseClick(W(form_->B_Fill), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form_->Memo1->Lines().ToVector().back()), QStringLiteral("... ERROR"));
        QVERIFY(!QFile::exists(dir_.path() + "/e/X.BIN"));

        mountOnly({"0", "d", "e"});
        std::tie(shown, current) = popUp();
        QCOMPARE(shown.size(), 4);
        QCOMPARE(current, e);
        QTest::mouseClick(W(form_->Button2), Qt::LeftButton);
        QVERIFY(form_->Memo1->Lines().Count() >= 11);
        QVERIFY(QString::fromStdString(form_->Memo1->Lines()[5]).endsWith(" KByte"));
        QTest::mouseClick(W(form_->B_Fill), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(form_->Memo1->Lines().ToVector().back()), QStringLiteral("... finished"));
        QCOMPARE(QFileInfo(dir_.path() + "/e/X.BIN").size(), qint64(1048576));
    }
};

QTEST_MAIN(MainFormQtTest)
#include "main_form_qt_test.moc"
