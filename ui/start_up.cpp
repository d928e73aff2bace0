#include "ui/start_up.h"

#include "ui/look.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStyleFactory>

namespace kavrel::ui {

QString commandLineArgument(const QStringList& argumentsAfterProgram) {
  return argumentsAfterProgram.join(QLatin1Char(' '));
}

QString windowsArgument(const QString& argument, const DriveMap& drives) {
  if (!argument.startsWith(QLatin1Char('/'))) return argument;
  return drives.toWindows(argument).value_or(argument);
}

QString workingFolder(const DriveMap& drives) {
  if (auto folder = drives.toWindows(QDir::currentPath())) return *folder;
  const QStringList letters = drives.drives();
  return letters.isEmpty() ? QStringLiteral("C:\\") : letters.front().toUpper() + QLatin1Char('\\');
}

std::unique_ptr<FrmMain> startUp(const FrmMain::Parts& parts, const QString& argument,
                                 const StartupExtraction& extract) {
  auto window = std::make_unique<FrmMain>(parts);  // step 1
  window->applyOuterHeight();                      // step 2
  window->placeOnScreen();                         // step 3
  window->loadSettings();                          // step 4
  if (extract) extract(window->session(), argument);  // step 5, before the window is shown
  window->show();                                  // step 6
  return window;
}

void applyApplicationLook() {
  installFontFallback();
  // The classic grey look the layout was drawn for.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(style);
  QApplication::setFont(uiFont(9));
  QApplication::setWindowIcon(systemIcon());
  // Qt's own texts (the text boxes' context menus and the like) in Japanese
  // too, where the translation is installed.
  static QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTexts);
}

}  // namespace kavrel::ui
