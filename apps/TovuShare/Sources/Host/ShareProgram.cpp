#include "TovuShare/Host/ShareProgram.h"

#include "TovuCore/Diagnostics/CrashDiagnostics.h"
#include "TovuCore/Diagnostics/LaunchTrace.h"
#include "TovuCore/Diagnostics/LogArchive.h"
#include "TovuPlatform/notify/SessionNotify.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuShare/Host/ShareHost.h"
#include "TovuShare/Host/ShareRequest.h"
#include "TovuShare/Sheet/ShareSheet.h"
#include "TovuShare/Voice/ShareRecorder.h"
#include "TovuShareCapture/Model/ShareCaptureModel.h"
#include "TovuUI/Qt/QtMainQueueDriver.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QTimer>

#include <chrono>
#include <iostream>

namespace tovu::ShareProgram {

namespace {

// How often the host copies the recent log into the diagnostics folder, where reports read it.
constexpr auto logArchiveInterval = std::chrono::minutes(5);

int fail(const std::string& sentence) {
    std::cerr << "TovuShare: " << sentence << '\n';
    return badArguments;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    LaunchTrace::mark(LaunchTrace::Milestone::appInit);
    ShareRequest request;
    std::filesystem::path vault;
    try {
        request = ShareRequest::parse(arguments);
        vault = ShareHost::chooseVault(request.vault);
    } catch (const ShareRequestError& error) {
        return fail(error.what());
    }
    ShareHost::registerAppGroup();
    // No notes application runs here to do the host's part, so the program does it: crash and hang
    // reports of this and earlier runs, and the log kept for reports.
    CrashDiagnostics::start();
    LogArchive::start(logArchiveInterval);
    const auto appGroup = SharedCaptureInbox::appGroup();
    const auto inbox = SharedCaptureInbox::open(appGroup);
    if (!inbox) return fail("The share inbox cannot be made in the application data folder.");

    ShareHost host(*inbox, vault);
    try {
        host.fileLeftovers();
    } catch (const std::exception& error) {
        std::cerr << "TovuShare: earlier captures were not filed: " << error.what() << '\n';
    }
    const auto board = SharedCaptureDestinationBoard::open(appGroup);
    if (board) host.refreshBoard(*board);

    auto& queue = platform::MainQueue::shared();
    ui::QtMainQueueDriver driver(queue);
    ShareCaptureModel::Options options;
    options.inbox = inbox;
    options.board = board;
    options.memory = CaptureChoiceMemory::shareSheet();
    options.mainQueue = &queue;
    auto model = ShareCaptureModel::make(std::move(options));
    LaunchTrace::mark(LaunchTrace::Milestone::modelReady);

    int exitCode = cancelled;
    bool ended = false;
    std::unique_ptr<ShareSheet> sheet;
    const auto finish = [&](int code) {
        exitCode = code;
        ended = true;
        sheet->hide();
        QApplication::exit(code);
    };
    const auto save = [&] {
        if (ended) return;
        // Save keeps a running recording: it stops, and its duration goes into the capture first.
        if (sheet->recorder()->isRecording()) model->recordingFinished(sheet->recorder()->stop());
        model->save();
        // A capture that could not be marked ready is not the host's to file; the banner says why
        // and the window stays for the user to cancel.
        if (model->isUnavailable()) return;
        platform::SessionNotify::post(SharedCaptureInbox::savedNotification);
        // Filing and transcribing the voice note can take a while; the window has done its part.
        ended = true;
        sheet->hide();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const auto id = model->capture().id;
        try {
            const auto outcome = host.file(id);
            switch (outcome.kind) {
                case ShareHost::Outcome::Kind::filed:
                    if (outcome.recording && outcome.recording->memo.error) {
                        std::cerr << "TovuShare: the voice note is kept with the note but was not transcribed: "
                                  << *outcome.recording->memo.error << '\n';
                    }
                    if (outcome.filed->conflictCopy) {
                        std::cerr << "TovuShare: the note changed while this was added to it; the version it replaced "
                                     "is kept in "
                                  << *outcome.filed->conflictCopy << ".\n";
                    }
                    std::cout << "saved " << id.uuidString() << ' ' << outcome.filed->notePath << std::endl;
                    return finish(savedAndFiled);
                case ShareHost::Outcome::Kind::empty:
                    std::cerr << "TovuShare: nothing was shared or typed, so no note was made.\n";
                    return finish(cancelled);
                case ShareHost::Outcome::Kind::keptInInbox:
                    std::cerr
                        << "TovuShare: the note is filed and its voice note waits in the inbox for a later start: "
                        << outcome.problem.value_or("the recording store could not take it") << '\n';
                    return finish(keptInInbox);
                case ShareHost::Outcome::Kind::missing:
                    std::cerr << "TovuShare: the capture is saved and waits in the inbox.\n";
                    return finish(keptInInbox);
            }
        } catch (const std::exception& error) {
            std::cerr << "TovuShare: the capture is saved but could not be filed: " << error.what() << '\n';
            return finish(keptInInbox);
        }
    };
    const auto cancel = [&] {
        if (ended) return;
        sheet->recorder()->stop();  // the file is closed before its folder goes
        model->discardEverything();
        finish(cancelled);
    };
    sheet = std::make_unique<ShareSheet>(model, save, cancel);
    sheet->show();
    LaunchTrace::mark(LaunchTrace::Milestone::windowShown);

    model->load(std::move(request.items), [&] {
        LaunchTrace::mark(LaunchTrace::Milestone::interactive);
        if (request.screenshot) {
            // The sections shown by the load have only posted their layout request so far.
            QApplication::sendPostedEvents();
            sheet->layout()->activate();
            if (!sheet->grab().toImage().save(QString::fromStdString(request.screenshot->string()), "PNG")) {
                std::cerr << "TovuShare: the screenshot could not be written to " << request.screenshot->string()
                          << ".\n";
            }
        }
        if (request.saveWhenLoaded) QTimer::singleShot(0, sheet.get(), save);
    });

    QApplication::setQuitOnLastWindowClosed(true);
    const int code = QApplication::exec();
    // A window closed without Save or Cancel leaves its capture for the next start.
    return ended ? exitCode : (code == 0 ? cancelled : code);
}

}  // namespace tovu::ShareProgram
