#include "support/EventPump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quorvane::test {

namespace {

// Short enough that a worker's posted event is taken up at once (the wizard benchmark times a
// module's round trip through the loop), long enough not to spin a processor.
constexpr unsigned long kPauseUs = 200;

}  // namespace

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeoutMs) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(kPauseUs);
    }
    return true;
}

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(kPauseUs);
    }
}

}  // namespace quorvane::test
