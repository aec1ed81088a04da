#include "utils/stack_trace.h"

#include <QtTest>

namespace probe {
// Kept out of line so the frame shows under its own name.
[[gnu::noinline]] QString traceFromHere(int depth) {
    if (depth > 0)
        return traceFromHere(depth - 1);
    QString trace = StackTrace::current();
    asm volatile("" ::: "memory");
    return trace;
}
} // namespace probe

class TestStackTrace : public QObject {
    Q_OBJECT
private slots:
    void namesTheCallersDemangled() {
        const QString trace = probe::traceFromHere(2);
        QVERIFY2(trace.contains(QStringLiteral("probe::traceFromHere(int)")), qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("TestStackTrace::namesTheCallersDemangled")),
                 qPrintable(trace));
        // Not mangled, and the capture itself is not listed.
        QVERIFY(!trace.contains(QStringLiteral("_ZN")));
        QVERIFY(!trace.contains(QStringLiteral("StackTrace::current")));
        QVERIFY(trace.count(QLatin1Char('\n')) >= 3);
        // Files and lines from the debug info.
        QVERIFY2(trace.contains(QStringLiteral("test_stack_trace.cpp:")), qPrintable(trace));
    }
};

QTEST_GUILESS_MAIN(TestStackTrace)
#include "test_stack_trace.moc"
