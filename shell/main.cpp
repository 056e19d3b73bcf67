// orvek5: program entry.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvek5"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("TAVIX Oculen n5"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
