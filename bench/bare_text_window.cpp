// A second baseline: the bare window with one label and a short text pane, i.e. what any window that shows
// text pays for the system's font setup.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window with text");
    window.resize(726, 427);
    auto* label = new QLabel("Filename", &window);
    label->move(8, 8);
    auto* pane = new QPlainTextEdit(&window);
    pane->setFont(QFont("Courier New", 8));
    pane->setPlainText("Hi,\n\nthis window shows a few lines of text.");
    pane->setGeometry(0, 81, 726, 346);
    window.show();
    return app.exec();
}
