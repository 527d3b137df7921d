#pragma once
// Every test process gets a temporary folder of its own, so the log, the
// settings file and the unpacked machine of one test never meet another's.
#include "tests/support/modalguard.h"

#include <QtTest>
#include <QTemporaryDir>
#include <cstdlib>

namespace pelorintest {
inline QTemporaryDir &processTempDir()
{
    static QTemporaryDir dir(QStringLiteral("/tmp/pelorin-test-XXXXXX"));
    return dir;
}
inline void isolateTempDir()
{
    QTemporaryDir &dir = processTempDir();
    qputenv("TMPDIR", dir.path().toUtf8());
}
}

#define PELORIN_TEST_MAIN(TestObject)                                   \
    int main(int argc, char **argv)                                      \
    {                                                                    \
        pelorintest::isolateTempDir();                                   \
        QApplication app(argc, argv);                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                         \
        pelorintest::installModalGuard();                                \
        TestObject tc;                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                       \
        return QTest::qExec(&tc, argc, argv);                            \
    }
