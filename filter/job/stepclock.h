// The time of each step of a run, to the trace, for a queue that seems slow:
// off unless QT_LOGGING_RULES turns on "lumo.filter.debug" (the programs the
// filter runs keep theirs off).
#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFilterSteps)

class StepClock {
public:
    StepClock() { m_clock.start(); }

    // The step's result, its time traced.
    template <typename Result>
    Result timed(const char* step, Result result)
    {
        qCDebug(lcFilterSteps, "%s %.1f ms", step, double(m_clock.nsecsElapsed()) / 1e6);
        m_clock.restart();
        return result;
    }

private:
    QElapsedTimer m_clock;
};

