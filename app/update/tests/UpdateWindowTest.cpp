// The update window against the loopback service: the query, the offer and its notes per
// language, the skipped version, the forms' geometry and look, dragging and modality.
#include "AutoUpdateInstallTips.h"
#include "AutoUpdateProgram.h"
#include "ProgramHarness.h"
#include "UpdateCore.h"
#include "UpdateDeployment.h"
#include "UpdateFileRecord.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

#include <memory>

using namespace updatetest;

namespace {

// Compared whole with the request log, so the doubled slashes count. %1 takes the app id; 2229 is
// also the version the window logs.
const QString kQuery = QStringLiteral("/Depotra2//api//windows/latest?appId=%1&versionCode=2229")
                           .arg(QString::fromUtf8(kestro::update::kUpdateAppId));

// The English renderings of the shipped translation, for this window's context.
class EnglishTranslator : public QTranslator {
public:
    // A null string tells Qt that this translator has no entry, so other contexts and texts
    // missing from the table keep their source text.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "AutoUpdateProgram") != 0)
            return {};
        static const QHash<QString, QString> texts = {
            {"更新信息：", "Update Information:"},
            {"版本", " version "},
            {"立即更新", "Update"},
            {"当前版本已经为最新版", "It is the lastest version"},
        };
        return texts.value(QString::fromUtf8(source));
    }
    // The base class counts as empty while no file is loaded, and installTranslator() returns
    // false for an empty translator.
    bool isEmpty() const override { return false; }
};

// Gives each test an emptied data folder, a new record and a cleared request log, while the
// service process stays shared. Making the window is left to the test, since settings such as the
// ignored version or the tips switch are put on the record first.
class UpdateWindow : public testing::Test {
protected:
    void SetUp() override
    {
        StartServer();
        ClearRequests();
        // Must precede the record: settings are kept on disk and would otherwise carry over from
        // the previous test.
        QDir(RunDir() + "/data/Kestro").removeRecursively();
        record = std::make_unique<UpdateFileRecord>();
        record->SetLogSink([this](const QString& line) {
            log << line;
            if (qEnvironmentVariableIsSet("UPDATE_TEST_LOG"))
                fprintf(stderr, "log: %s\n", qPrintable(line));
        });
        g_updateCore = record.get();
    }
    void TearDown() override
    {
        // The window goes first, while g_updateCore still points at a living record; the pointer
        // is cleared before the record is freed.
        window.reset();
        g_updateCore = nullptr;
        record.reset();
    }
    void MakeWindow()
    {
        window = std::make_unique<AutoUpdateProgram>();
    }
    template <typename T>
    T* Child(const char* name)
    {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    bool WaitForRequests(int count)
    {
        return WaitFor([&] { return Requests().size() >= count; });
    }
    // The query has been answered once the log says where the package would go.
    bool WaitForAnswers(int count)
    {
        // Counts over the whole log, so callers pass a running total or clear the log first. The
        // three texts stand for a reply that was handled, a failed one and a skipped version.
        return WaitFor([&] { return log.filter("[ Download ] Path:").size() + log.filter("Reply Error").size()
                                 + log.filter("忽略当前更新版本").size() >= count; });
    }

    std::unique_ptr<UpdateFileRecord> record;
    std::unique_ptr<AutoUpdateProgram> window;
    // The record's sink appends here. Members are destroyed in reverse order, log first, so
    // TearDown() has to drop the record earlier.
    QStringList log;
};

} // namespace

TEST_F(UpdateWindow, QueriesTheServiceWithTheExactUrlAndReusesIt)
{
    MakeWindow();
    SetQuery(200, R"({"statusCode":0,"msg":"none"})");
    window->RequestUpdateInfo(nullptr);
    ASSERT_TRUE(WaitForAnswers(1));
    window->CheckProgramUpdateMsg();
    ModalWatcher watcher;
    ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
    EXPECT_EQ(Requests(), QStringList({kQuery, kQuery}));
    EXPECT_TRUE(log.contains("[ Update ] Version:2229[ Update ] URL:http://127.0.0.1:18089" + kQuery));
    EXPECT_TRUE(log.contains("URL Not None:http://127.0.0.1:18089" + kQuery));
    EXPECT_EQ(watcher.messages, QStringList({"当前版本已经为最新版"}));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UpdateWindow, TipsOffSendsOnlyTheTrayCheck)
{
    record->SetShowUpdateTips(false);
    MakeWindow();
    SetQuery(200, R"({"msg":"none"})");
    window->RequestUpdateInfo(nullptr);
    // Checked before any event is pumped: the automatic check logs its start and stops, with no
    // line naming a URL.
    EXPECT_EQ(log, QStringList({"Start Request Server For Update."}));
    ModalWatcher watcher;
    window->CheckProgramUpdateMsg();
    ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
    EXPECT_EQ(Requests().size(), 1); // only the tray's
}

TEST_F(UpdateWindow, FailedOrEmptyRepliesOfferNothingAndTellOnlyTheTrayCheck)
{
    // The first three replies arrive but hold no usable offer, which reads as being up to date;
    // the last two, an HTTP error and a broken connection, are reported as a network failure.
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* mode;
        const char* message;
    } cases[] = {
        {"not JSON", 200, "<html>busy</html>", "", "当前版本已经为最新版"},
        {"no latestAppInfo", 200, R"({"statusCode":200,"msg":"ok"})", "", "当前版本已经为最新版"},
        {"latestAppInfo not an object", 200, R"({"latestAppInfo":[1]})", "", "当前版本已经为最新版"},
        {"404", 404, "{}", "", "检查更新失败，请检查网络连接"},
        {"reset", 200, "", "reset", "检查更新失败，请检查网络连接"},
    };
    MakeWindow();
    ModalWatcher watcher;
    int answers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetQuery(c.status, c.body, c.mode);
        watcher.messages.clear();
        window->RequestUpdateInfo(nullptr);
        // Each case adds two answers to a log that is not cleared in between: the third case waits
        // for 5, then for 6.
        ASSERT_TRUE(WaitForAnswers(++answers));
        EXPECT_TRUE(watcher.messages.isEmpty()); // the automatic check tells nothing
        window->CheckProgramUpdateMsg();
        ASSERT_TRUE(WaitForAnswers(++answers));
        ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
        EXPECT_EQ(watcher.messages.first().toStdString(), c.message);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(UpdateWindow, IgnoredVersionStopsOnlyTheAutomaticCheck)
{
    record->SetIgnoredVersion("2.3.0");
    MakeWindow();
    QWidget centre;
    // Never shown: only its geometry serves, as the place to centre over. With the window's 350 x
    // 427 this gives x = 400 + 495 / 2 = 647 in whole numbers and y = 200 + 210 / 2 = 305.
    centre.setGeometry(400, 200, 845, 637);
    SetOffer("2.3.0", FileUrl("ok", "pkg.zip"), "新\n0086020\nnew");
    window->RequestUpdateInfo(&centre);
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_TRUE(log.contains("忽略当前更新版本：2.3.0"));
    EXPECT_FALSE(window->isVisible());

    window->CheckProgramUpdateMsg();
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    // Centred over the first widget given, even though the tray's check gives none.
    EXPECT_EQ(window->pos(), QPoint(400 + (845 - 350) / 2, 200 + (637 - 427) / 2));
    EXPECT_EQ(Child<QLabel>("infoTips")->text(), "2.3.0版本更新信息：");

    // Skip stores the offered version and hides the window.
    SetOffer("2.4.0", FileUrl("ok", "pkg.zip"), "");
    window->CheckProgramUpdateMsg();
    // The window is already visible, so only the changed label tells that the new offer has
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return Child<QLabel>("infoTips")->text().startsWith("2.4.0"); }));
    QTest::mouseClick(Child<QPushButton>("ignoreBtn"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // A second record reads the value back, which shows that it was stored and not just held in
    // memory.
    EXPECT_EQ(UpdateFileRecord().ignoredVersion(), "2.4.0");

    // An empty version equals an empty ignored version.
    record->SetIgnoredVersion("");
    window.reset();
    MakeWindow();
    SetOffer("", FileUrl("ok", "pkg.zip"), "");
    // Lines left by the earlier checks would satisfy WaitForAnswers(1) at once.
    log.clear();
    window->RequestUpdateInfo(nullptr);
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_TRUE(log.contains("忽略当前更新版本："));
}

TEST_F(UpdateWindow, NotesFollowTheLabelsLanguageAndASecondOfferReplacesTheFirst)
{
    // The line holding 0086020 parts the notes: the Chinese window shows what stands before it,
    // the English one what follows, and the line itself appears in neither.
    const QString note = "甲\n乙\n==0086020==\nC\nD";
    {
        MakeWindow();
        SetOffer("1.2.3", FileUrl("ok", "pkg.zip"), note);
        window->CheckProgramUpdateMsg();
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
        EXPECT_EQ(Child<QTextEdit>("updateInfomation")->toPlainText(), "甲\n乙\n");
        SetOffer("1.2.4", FileUrl("ok", "pkg.zip"), note);
        window->CheckProgramUpdateMsg();
        ASSERT_TRUE(WaitFor([&] { return Child<QLabel>("infoTips")->text().startsWith("1.2.4"); }));
        EXPECT_EQ(Child<QLabel>("infoTips")->text(), "1.2.4版本更新信息：");
        window.reset();
    }
    EnglishTranslator english;
    QApplication::installTranslator(&english);
    MakeWindow();
    EXPECT_EQ(Child<QLabel>("infoTips")->text(), "Update Information:");
    SetOffer("1.2.3", FileUrl("ok", "pkg.zip"), note);
    window->CheckProgramUpdateMsg();
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    // D ends the note without a newline, yet the expected text has one: each line shown gets its
    // own.
    EXPECT_EQ(Child<QTextEdit>("updateInfomation")->toPlainText(), "C\nD\n");
    EXPECT_EQ(Child<QLabel>("infoTips")->text(), "1.2.3 version Update Information:");
    // Without a dividing line there is no English part, so the notes of the previous offer must
    // give way to an empty box.
    SetOffer("1.2.4", FileUrl("ok", "pkg.zip"), "A\nB");
    window->CheckProgramUpdateMsg();
    ASSERT_TRUE(WaitFor([&] { return Child<QLabel>("infoTips")->text().startsWith("1.2.4"); }));
    EXPECT_EQ(Child<QLabel>("infoTips")->text(), "1.2.4 version Update Information:");
    EXPECT_EQ(Child<QTextEdit>("updateInfomation")->toPlainText(), "");
    // Taken out so that later tests see the source texts again. An early return is covered too,
    // since a QTranslator removes itself when destroyed.
    QApplication::removeTranslator(&english);
}

TEST_F(UpdateWindow, FormsAreTranslucentOnlyUnderACompositingManager)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "compositor" : "none");
        // Filled ahead of the forms, whose attribute is tested straight after construction, and
        // held until the end of the round.
        std::unique_ptr<kestro::test::CompositorSelection> compositor;
        if (composited) {
            compositor = std::make_unique<kestro::test::CompositorSelection>();
            ASSERT_TRUE(compositor->ok());
        }
        MakeWindow();
        EXPECT_EQ(window->testAttribute(Qt::WA_TranslucentBackground), composited);
        AutoUpdateInstallTips prompt;
        EXPECT_EQ(prompt.testAttribute(Qt::WA_TranslucentBackground), composited);
        EXPECT_TRUE(prompt.windowFlags() & Qt::FramelessWindowHint);
    }
}

TEST_F(UpdateWindow, FormsStandAtTheirPlacesAndTheBarShowsProgress)
{
    MakeWindow();
    window->move(100, 100);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->size(), QSize(350, 427));
    EXPECT_EQ(window->windowTitle(), "Kestro");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    auto* stack = Child<QStackedWidget>("stackedWidget");
    EXPECT_EQ(stack->geometry(), QRect(6, 220, 320, 181));
    EXPECT_EQ(stack->parentWidget()->objectName(), "backgroundWidget");
    EXPECT_EQ(Child<QWidget>("backgroundWidget")->geometry(), QRect(5, 5, 340, 417));
    const struct {
        const char* name;
        QRect geometry;
    } places[] = {
        {"updateButton", {10, 130, 140, 44}}, {"infoTips", {10, 10, 281, 31}},
        {"updateInfomation", {10, 40, 301, 71}}, {"ignoreBtn", {170, 130, 140, 44}},
        {"cancelUpdate", {10, 130, 140, 44}}, {"updatingInfomation", {20, 10, 281, 31}},
        {"updatingProgressBar", {30, 70, 261, 31}}, {"installUpdate", {160, 130, 140, 44}},
        {"closeButton", {300, 10, 21, 21}}, {"minButton", {270, 10, 21, 21}},
    };
    for (const auto& p : places)
        EXPECT_EQ(Child<QWidget>(p.name)->geometry(), p.geometry) << p.name;
    EXPECT_FALSE(Child<QPushButton>("installUpdate")->isEnabled());

    auto* bar = Child<QProgressBar>("updatingProgressBar");
    auto* text = Child<QLabel>("updatingInfomation");
    stack->setCurrentIndex(1);
    // The arguments are the stage, the total and the amount done. Stage 0, the download, fills the
    // bar from 0 to 80: 3670016 of 7340032 is half, so 40. The text cuts to whole megabytes, so
    // 3.5 shows as 3.
    emit window->ChangeProgressbar(0, 7340032, 3670016);
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(text->text(), "文件下载：3 M/7 M");
    // Rendered: the blue chunk fills the bar's first 40 percent.
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(350, 427));
    // The bar's left edge at mid-height, in window coordinates because the window was grabbed. At
    // a width of 261, 30 percent is 78 and 60 percent is 156, on either side of the chunk's end
    // near 104.
    const QPoint barAt = bar->mapTo(window.get(), QPoint(0, bar->height() / 2));
    const QColor filled = shot.pixelColor(barAt + QPoint(bar->width() * 30 / 100, 0));
    const QColor empty = shot.pixelColor(barAt + QPoint(bar->width() * 60 / 100, 0));
    EXPECT_EQ(filled, QColor("#1677FF"));
    EXPECT_EQ(empty, QColor("#E5E7EA"));
    // Stage 1, the unpacking, takes the last 20: 80 + 20 * 3 / 10 = 86.
    emit window->ChangeProgressbar(1, 10, 3);
    EXPECT_EQ(bar->value(), 86);
    EXPECT_EQ(text->text(), "文件解压：3/10");
    emit window->ChangeProgressbar(0, -1, 5 << 20);
    EXPECT_EQ(bar->value(), 86); // no size: the bar stays
    EXPECT_EQ(text->text(), "文件下载：5 M/0 M");
    // Five bytes would show as 0 M, so the remaining 5 M proves that the call left the text alone.
    emit window->ChangeProgressbar(0, 0, 5);
    EXPECT_EQ(text->text(), "文件下载：5 M/0 M"); // total 0 changes nothing
    // Byte counts over 2 GiB keep their ratio and their megabytes.
    window->ProgressDownload(3LL << 30, 6LL << 30);
    // ProgressDownload() takes the amount done first and the total second, the reverse of the
    // signal. 3 GiB is 3221225472, above the 2147483647 a 32-bit int can hold; half of the total
    // brings the bar from 86 back to 40.
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(text->text(), "文件下载：3072 M/6144 M");

    AutoUpdateInstallTips prompt(window.get());
    EXPECT_EQ(prompt.size(), QSize(360, 226));
    EXPECT_EQ(prompt.findChild<QTextEdit*>("textEdit")->toPlainText(), "是否允许当前程序退出，进行更新？");
    EXPECT_EQ(prompt.findChild<QWidget*>("sureInstall")->geometry(), QRect(190, 150, 138, 44));
    EXPECT_EQ(prompt.findChild<QWidget*>("cancelInstall")->geometry(), QRect(10, 150, 138, 44));
}

TEST_F(UpdateWindow, DragsWithTheLeftButtonOnlyAndBlocksOtherWindows)
{
    QWidget main;
    main.setGeometry(1200, 100, 300, 200);
    QPushButton button("connect", &main);
    button.setGeometry(10, 10, 200, 50);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    MakeWindow();
    window->move(200, 150);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QPoint start = window->pos();
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The window moves during the drag, so the local point is worked out from its current
        // place for each event.
        const QPoint local = global - window->pos();
        QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    const QPoint grab = start + QPoint(60, 40);
    // A move names no changed button; only the held buttons, the last argument, tell a right drag
    // from a left one.
    send(QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, grab + QPoint(30, 10), Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(30, 10), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(window->pos(), start);
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(30, 10));
    send(QEvent::MouseMove, grab + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->pos(), start + QPoint(30, 10)); // released: no more moving

    // A click through the window system on the other window is blocked while shown.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    // Delivers whatever the click queued, so one let through by mistake would be counted before
    // the check.
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    window->hide();
    // The same click must now count, which shows that (50, 30) does hit the button, spanning 10 to
    // 210 across and 10 to 60 down, and that the visible update window is what stopped the first
    // one.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));
}
