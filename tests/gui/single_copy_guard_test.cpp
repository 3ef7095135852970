#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QUuid>

namespace taotu::testing
{

class SingleCopyGuardTest : public QObject
{
    Q_OBJECT

  private:
    // Beside this suite where only a name is given (the Windows build, run from anywhere).
    static QString probe()
    {
        const QString probe = QStringLiteral(TAOTU_GUARD_PROBE);
        return QDir::isAbsolutePath(probe)
                   ? probe
                   : QDir(QCoreApplication::applicationDirPath()).filePath(probe);
    }

  private slots:
    void aSecondCopyAsksTheFirstToRestoreAndEnds()
    {
        const QString key = QUuid::createUuid().toString(QUuid::Id128);
        QProcess first;
        first.start(probe(), {key});
        QVERIFY(first.waitForStarted());
        // The second copy may start only after this line has come in; started sooner, it could
        // take the key and the roles would swap.
        QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
        QCOMPARE(first.readLine(), QByteArray("first\n"));

        QProcess second;
        second.start(probe(), {key});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray("second\nasked\n"));

        // The first copy got the request and is the one still in charge until it ends.
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
        // readLine took the earlier line, so a single restored is all that may remain.
        QCOMPARE(first.readAll(), QByteArray("restored\n"));
    }

    void aCopyThatEndedLeavesTheWayFree()
    {
        const QString key = QUuid::createUuid().toString(QUuid::Id128);
        {
            QProcess first;
            first.start(probe(), {key});
            QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
            QCOMPARE(first.readLine(), QByteArray("first\n"));
            // Killed, as a crash would end it: its lock and socket stay behind.
            first.kill();
            QVERIFY(first.waitForFinished(10000));
        }
        QProcess again;
        again.start(probe(), {key});
        QTRY_VERIFY_WITH_TIMEOUT(again.canReadLine(), 10000);
        QCOMPARE(again.readLine(), QByteArray("first\n"));
        again.kill();
        again.waitForFinished(10000);
    }

    void differentProgramsDoNotBlockEachOther()
    {
        QProcess a;
        QProcess b;
        a.start(probe(), {QUuid::createUuid().toString(QUuid::Id128)});
        b.start(probe(), {QUuid::createUuid().toString(QUuid::Id128)});
        QTRY_VERIFY_WITH_TIMEOUT(a.canReadLine() && b.canReadLine(), 10000);
        QCOMPARE(a.readLine(), QByteArray("first\n"));
        QCOMPARE(b.readLine(), QByteArray("first\n"));
        a.kill();
        b.kill();
        a.waitForFinished(10000);
        b.waitForFinished(10000);
    }
};

} // namespace taotu::testing

// No widget is used here, so a plain QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(taotu::testing::SingleCopyGuardTest)
#include "single_copy_guard_test.moc"
