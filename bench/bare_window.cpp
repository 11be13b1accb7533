// The baseline for start-up figures: an empty Qt window of the program's size and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.resize(726, 427);
    window.show();
    return app.exec();
}
