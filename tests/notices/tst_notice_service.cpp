// Notices through the real apprise program posting to JSON webhooks the test
// serves on loopback: each event once per channel across a restart, a
// hanging channel killed without holding back the others, a missing program
// and a rejected URL named, URLs masked wherever they are shown.
#include "core/database.h"
#include "core/localisation.h"
#include "core/station_bus.h"
#include "core/system_settings.h"
#include "events/event_log.h"
#include "notices/notice_channels.h"
#include "notices/notice_service.h"
#include "notices/notice_text.h"
#include "test_receivers.h"
#include "test_support.h"
#include "ui/dialogs/notice_settings_page.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vantoro;
using namespace vantoro::test;

namespace {

NoticeTiming quickTiming()
{
    NoticeTiming t;
    t.gatherMs = 300;
    t.startMs = 0;
    t.retryFirstMs = 60 * 1000; // no second try within a test
    t.retryMaxMs = 60 * 1000;
    t.timeoutMs = 20 * 1000;
    t.markRetryFirstMs = 200;
    t.markRetryMaxMs = 400;
    return t;
}

QString eventText(const char *key)
{
    return langText(QStringLiteral("frmMain"), QString::fromLatin1(key));
}

int deliveries(qint64 channel)
{
    const auto rows = rsSqlGet(QStringLiteral("select count(*) as n from noticesent where channel=? and state=1"), {channel});
    return rows ? rows->value(0, QStringLiteral("n")).toInt() : -1;
}

bool appriseMissing()
{
    return QStandardPaths::findExecutable(QStringLiteral("apprise")).isEmpty();
}

#define REQUIRE_APPRISE() \
    if (appriseMissing()) \
        QSKIP("apprise is not installed (scripts/install-deps.sh)")

qint64 addChannel(const QString &url)
{
    QList<NoticeChannel> channels = storedNoticeChannels();
    channels << NoticeChannel{0, url, {}};
    if (!saveNoticeChannels(channels))
        return 0;
    return storedNoticeChannels().last().id;
}

} // namespace

class TestNoticeService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void urlsAreMasked_data();
    void urlsAreMasked();
    void noticeNamesTheDevices();
    void eachEventOnceAcrossARestart();
    void hangingChannelHoldsBackNoOther();
    void missingProgramAndRejectedUrlKeepTheEvents();
    void pageShowsSavedUrlsMaskedAndTheAnswer();

private:
    std::unique_ptr<ServiceCase> m_case;
};

void TestNoticeService::initTestCase()
{
    isolateUserSettings();
}

void TestNoticeService::init()
{
    m_case = std::make_unique<ServiceCase>(LANGUAGE_ENGLISH);
    QVERIFY(m_case->ready());
    stationBus().publishDevices({DeviceInfo{QStringLiteral("001"), QStringLiteral("Roof"), 1, 1, QStringLiteral("3K"), true},
                                 DeviceInfo{QStringLiteral("002"), QStringLiteral("Barn"), 2, 1, QStringLiteral("5K"), true}});
}

void TestNoticeService::cleanup()
{
    m_case.reset();
}

void TestNoticeService::urlsAreMasked_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("topic") << "ntfy://ntfy.sh/station-alerts" << "ntfy://ntfy.sh/station-alerts";
    QTest::newRow("webhook") << "json://127.0.0.1:8080/hook" << "json://127.0.0.1:8080/hook";
    QTest::newRow("bot token") << "tgram://123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/987654321"
                               << "tgram://123456789:AA****/987654321";
    QTest::newRow("app token") << "gotify://push.example.com/AbCdEf123456" << "gotify://push.example.com/Ab****";
    QTest::newRow("password") << "mailtos://ops:hunter2@example.com" << "mailtos://ops:****@example.com";
    QTest::newRow("query") << "json://host/path?token=abc&x" << "json://host/path?token=****&x";
    QTest::newRow("user key") << "pover://uQiRzpo4DXghDmr9QzzfQu27cmVRsG@aPpToKeN123" << "pover://uQ****@aP****";
    QTest::newRow("no scheme") << "AbCdEf1234567890" << "Ab****";
}

void TestNoticeService::urlsAreMasked()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(maskNoticeUrl(url), shown);
    QCOMPARE(maskNoticeUrls(QStringLiteral("Unparseable URL ") + url, {url}), QStringLiteral("Unparseable URL ") + shown);
}

void TestNoticeService::noticeNamesTheDevices()
{
    const QDateTime t(QDate(2026, 6, 1), QTime(12, 0));
    const QString lost = eventText("msgConnFail0");
    const NoticeEvent roof{MailEvent{1, t, lost, {}}, QStringLiteral("001")};
    const NoticeEvent barn{MailEvent{2, t.addSecs(5), lost, {}}, QStringLiteral("002")};
    const NoticeEvent unknown{MailEvent{3, t, lost, {}}, QStringLiteral("007")};

    const AlertContent one = composeNotice({roof}, 0);
    // The mail's wording: each event's line names its device.
    QCOMPARE(one.subject, QStringLiteral("[Roof (001)] ") + lost);
    QVERIFY2(one.body.endsWith(QStringLiteral("2026-06-01 12:00:00  Roof (001): ") + lost), qPrintable(one.body));
    QVERIFY(!one.body.contains(QLatin1Char('\r')));

    const AlertContent two = composeNotice({roof, barn}, 0);
    QCOMPARE(two.subject, QStringLiteral("[Roof (001), Barn (002)] ") + lost + QStringLiteral(" (+1)"));
    QVERIFY2(two.body.contains(QStringLiteral("12:00:05  Barn (002): ") + lost), qPrintable(two.body));
    // A device the line no longer has is named by its id.
    QCOMPARE(composeNotice({unknown}, 0).subject, QStringLiteral("[007] ") + lost);
}

void TestNoticeService::eachEventOnceAcrossARestart()
{
    REQUIRE_APPRISE();
    Webhook hook;
    const qint64 channel = addChannel(hook.url());
    QVERIFY(channel > 0);
    const QString lost = eventText("msgConnFail0");
    const QString resumed = eventText("msgConnResumed");
    {
        // Storing an event syncs the disk: the window is wide enough for
        // the three below whatever the disk.
        NoticeTiming timing = quickTiming();
        timing.gatherMs = 1500;
        NoticeService service(timing);
        service.start();
        QTest::qWait(20); // the start's look at the (empty) backlog
        logEvent(lost, QStringLiteral("001"), QString(), true);
        logEvent(QStringLiteral("*trace text"), QStringLiteral("001"), QString(), true);
        logEvent(lost, QStringLiteral("002"), QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(hook.posts.size(), 1, 15000);
        const QString message = hook.posts.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(QStringLiteral("Roof (001): ") + lost)
                     && message.contains(QStringLiteral("Barn (002): ") + lost),
                 qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("trace text")));
        QVERIFY(hook.posts.first().value(QStringLiteral("title")).toString().startsWith(QStringLiteral("[Roof (001), Barn (002)]")));
        QTRY_COMPARE(deliveries(channel), 2);
        service.stop();
    }
    // Stored while no service ran: the next start sends it, and only it.
    logEvent(resumed, QStringLiteral("001"), QString(), true);
    {
        NoticeService service(quickTiming());
        service.start();
        QTRY_COMPARE_WITH_TIMEOUT(hook.posts.size(), 2, 15000);
        const QString message = hook.posts.last().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(resumed) && !message.contains(lost), qPrintable(message));
        QTRY_COMPARE(deliveries(channel), 3);
        service.stop();
    }
    {
        NoticeService service(quickTiming());
        service.start();
        QTest::qWait(1200);
        QCOMPARE(service.sends(), 0);
    }
    QCOMPARE(hook.posts.size(), 2);
}

void TestNoticeService::hangingChannelHoldsBackNoOther()
{
    REQUIRE_APPRISE();
    Webhook hanging(true);
    Webhook answering;
    // Apprise's own read wait outlasts the station's time-out.
    const qint64 stuck = addChannel(hanging.url(QStringLiteral("hook?rto=60")));
    const qint64 working = addChannel(answering.url());
    NoticeTiming timing = quickTiming();
    timing.timeoutMs = 6000;
    NoticeService service(timing);
    service.start();
    logEvent(eventText("msgConnFail0"), QStringLiteral("001"), QString(), true);

    QTRY_COMPARE_WITH_TIMEOUT(answering.posts.size(), 1, 5500);
    QVERIFY(service.stateText().isEmpty());
    QTRY_COMPARE(deliveries(working), 1);
    QTRY_COMPARE_WITH_TIMEOUT(hanging.requests, 1, 5000);
    const QString timedOut = langText(QStringLiteral("Application"), QStringLiteral("msgNoticeTimeout")).trimmed().arg(6);
    QTRY_VERIFY_WITH_TIMEOUT(service.stateText().contains(timedOut), 10000);
    QVERIFY(runningLogText().contains(timedOut));
    QCOMPARE(deliveries(stuck), 0);
    // The killed run left no process behind to post later.
    QTest::qWait(300);
    QCOMPARE(answering.posts.size(), 1);
}

void TestNoticeService::missingProgramAndRejectedUrlKeepTheEvents()
{
    REQUIRE_APPRISE();
    const QString token = QStringLiteral("AbCdEf1234567890xyz");
    const qint64 rejected = addChannel(QStringLiteral("bogus://") + token + QStringLiteral("/x"));
    {
        NoticeTiming timing = quickTiming();
        timing.program = m_case->home.file(QStringLiteral("no-such-apprise"));
        NoticeService service(timing);
        service.start();
        logEvent(eventText("msgConnFail0"), QStringLiteral("001"), QString(), true);
        const QString missing = langText(QStringLiteral("Application"), QStringLiteral("msgNoticeNoProgram")).arg(timing.program);
        QTRY_VERIFY_WITH_TIMEOUT(service.stateText().contains(missing.trimmed()), 5000);
    }
    NoticeService service(quickTiming());
    service.start();
    const QString refused = langText(QStringLiteral("Application"), QStringLiteral("msgNoticeRejected")).trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(service.stateText().contains(refused), 15000);
    QCOMPARE(service.sends(), 1); // the event left by the missing program
    QCOMPARE(deliveries(rejected), 0);
    QVERIFY2(!runningLogText().contains(token.mid(2)), qPrintable(runningLogText()));
    QVERIFY(!service.stateText().contains(token.mid(2)));
}

void TestNoticeService::pageShowsSavedUrlsMaskedAndTheAnswer()
{
    REQUIRE_APPRISE();
    Webhook hook;
    const QString secret = hook.url(QStringLiteral("Xy7Tq2Lm9Pw4Rz8K"));
    NoticeSettingsPage page;
    page.load();
    auto *url = page.findChild<QLineEdit *>(QStringLiteral("txtNoticeUrl"));
    auto *list = page.findChild<QListWidget *>(QStringLiteral("lstNoticeUrls"));
    url->setText(QStringLiteral("not a url"));
    QVERIFY(!page.addUrl());
    QVERIFY(!page.answerLabel()->text().isEmpty());
    url->setText(secret);
    QVERIFY(page.addUrl());
    QVERIFY(page.validate().isEmpty());
    QVERIFY(page.save());
    QCOMPARE(storedNoticeChannels().size(), 1);
    QCOMPARE(storedNoticeChannels().first().url, secret);

    NoticeSettingsPage again;
    again.load();
    auto *shown = again.findChild<QListWidget *>(QStringLiteral("lstNoticeUrls"));
    QCOMPARE(shown->count(), 1);
    QVERIFY(!shown->item(0)->text().contains(QStringLiteral("Xy7Tq2Lm9Pw4Rz8K")));
    shown->setCurrentRow(0);
    again.sendTestNotice();
    QTRY_COMPARE_WITH_TIMEOUT(hook.posts.size(), 1, 15000);
    QTRY_VERIFY(again.answerLabel()->text().startsWith(langText(QStringLiteral("pageNotices"), QStringLiteral("msgTestOk")).trimmed()));
    QVERIFY(!again.answerLabel()->text().contains(QStringLiteral("Xy7Tq2Lm9Pw4Rz8K")));
    QVERIFY(hook.posts.first().value(QStringLiteral("title")).toString().contains(QStringLiteral("test")));
    // VANTORO_NOTICES_SCREENSHOT=file.png keeps a picture of the page.
    if (const QString picture = qEnvironmentVariable("VANTORO_NOTICES_SCREENSHOT"); !picture.isEmpty()) {
        again.resize(560, 360);
        again.findChild<QLineEdit *>(QStringLiteral("txtNoticeUrl"))->setText(QStringLiteral("ntfy://ntfy.sh/my-plant-alerts"));
        QVERIFY(again.grab().save(picture));
    }
    // A removed channel takes its deliveries with it.
    list->setCurrentRow(0);
    page.load();
    page.findChild<QListWidget *>(QStringLiteral("lstNoticeUrls"))->setCurrentRow(0);
    page.removeUrl();
    QVERIFY(page.save());
    QVERIFY(storedNoticeChannels().isEmpty());
}

QTEST_MAIN(TestNoticeService)
#include "tst_notice_service.moc"
