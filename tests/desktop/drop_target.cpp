// A window that takes what is dropped on it as a file manager does: the file
// URLs of a drop, one local path a line, go to the file its command line
// names. The desktop tests drag onto it.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

class DropTarget final : public QWidget {
 public:
  explicit DropTarget(QString output) : output_(std::move(output)) {
    setWindowTitle("Drop here");
    setAcceptDrops(true);
    resize(300, 200);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    QFile file(output_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    for (const QUrl& url : event->mimeData()->urls()) file.write((url.toLocalFile() + "\n").toUtf8());
    event->acceptProposedAction();
  }

 private:
  QString output_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  DropTarget target(QString::fromLocal8Bit(argv[1]));
  target.move(700, 100);
  target.show();
  return QApplication::exec();
}
