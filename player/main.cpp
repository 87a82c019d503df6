// brellon: the player window.
#include <QApplication>

#include "player/form1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  Form1 form;
  form.show();
  return QApplication::exec();
}
