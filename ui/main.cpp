// The program's entry: starts the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("ぽんてらの圧縮・解凍"));
  window.show();
  return app.exec();
}
