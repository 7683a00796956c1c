// The yardstick of the start-up benchmark: the least a Qt Widgets program does to show
// a window, a main window with one label. It prints "  first frame" on its standard
// error once that frame is drawn, as the client prints its start-up marks.

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <cstdio>

namespace {

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QElapsedTimer &clock) : clock_(clock) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the frame being drawn.
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "+%lld ms  first frame\n", static_cast<long long>(clock_.elapsed()));
                std::fflush(stderr);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer &clock_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char *argv[]) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QMainWindow window;
    auto *label = new QLabel(QStringLiteral("OrvoVPN"), &window);
    window.setCentralWidget(label);
    FirstFrame firstFrame(clock);
    label->installEventFilter(&firstFrame);
    window.resize(836, 517);
    window.show();
    return app.exec();
}
