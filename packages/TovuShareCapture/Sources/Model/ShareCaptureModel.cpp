/*
 * Builds one capture from the shared items and keeps its file in step with what the user changes.
 * Loading is a chain: stageNext copies the files one by one, readNext asks the providers for a
 * page, an address and a text, finishRead turns these into capture fields and looks for a link
 * card, and finishLoad reports the end. Provider answers arrive on pool threads and are posted
 * back to the main queue, where the capture is changed. save() and discardEverything() both raise
 * finished_, after which persist() writes nothing.
 */
#include "TovuShareCapture/Model/ShareCaptureModel.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuMarkdown/Embeds/MarkdownAttachment.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuMarkdown/Model/MarkdownEmbedKind.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/types/UniformType.h"
#include "TovuShareCapture/Items/SharedItemReader.h"

#include <chrono>
#include <cmath>

namespace tovu {
namespace {

using platform::CharacterClass;
using platform::publicValue;

// Counted anew from the latest keystroke: changes at 0, 200 and 300 ms lead to one write at 700
// ms.
constexpr auto writeDelay = std::chrono::milliseconds(400);
// A page head handed over by a browser is read at most this far, as a fetched page is.
constexpr std::size_t maximumHeadBytes = 1'048'576;

std::string trimmedText(std::string_view text) {
    return std::string(platform::trimming(text, CharacterClass::whitespaceAndNewlines));
}

// The text cut to at most `limit` bytes without splitting a character.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out. While it is a UTF-8 continuation byte the cut lies
    // inside a character, so it moves back: with limit 2, the bytes 61 C3 A9 are cut to 61, not to
    // 61 C3. The size check above keeps the index in range.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string withoutLastExtension(const std::string& name) {
    const auto extension = MarkdownEmbedKinds::pathExtension(name);
    if (extension.empty()) return name;
    // The extra 1 is the dot: "photo.jpg" has 9 bytes and an extension of 3, so the first 5
    // remain, "photo".
    return name.substr(0, name.size() - extension.size() - 1);
}

}  // namespace

ShareCaptureError::ShareCaptureError(ShareCaptureErrorCode code)
    : CodedError(code, code == ShareCaptureErrorCode::noFile ? "the sharing app did not hand the file over"
                                                             : "Tovu\u2019s shared folder is not available") {}

// What one load has gathered so far, shared by the closures of its steps and gone with the last of
// them. The steps change it on the main queue, so it needs no lock. For page, address and text the
// first one found stays.
struct ShareCaptureModel::ReadState {
    std::vector<ExtensionItem> items;
    std::vector<std::shared_ptr<ItemProvider>> providers;
    std::function<void()> done;
    std::size_t stagedCount = 0;
    std::optional<SharedItemReader::Page> page;
    std::optional<platform::URL> address;
    std::optional<std::string> text;
};

// The model has to be owned by a shared_ptr: weak_from_this() is empty otherwise, and posted
// answers and delayed writes would be dropped without a sign.
std::shared_ptr<ShareCaptureModel> ShareCaptureModel::make(Options options) {
    return std::make_shared<ShareCaptureModel>(PassKey{}, std::move(options));
}

ShareCaptureModel::ShareCaptureModel(PassKey, Options options)
    : mainQueue_(options.mainQueue ? *options.mainQueue : platform::MainQueue::shared()),
      fetch_(options.fetch ? std::move(options.fetch)
                           : Fetch([](const platform::URL& url, const platform::CancellationToken& token) {
                                 return MarkdownRichLinkFetcher::fetch(url, false, token);
                             })),
      inbox_(std::move(options.inbox)),
      todaysNotePath_(std::move(options.todaysNotePath)),
      memory_(std::move(options.memory)) {
    // Read first, because both the vault's identifier and the starting choice below depend on it.
    if (options.board) destinations_ = options.board->read();
    capture_.id = platform::Uuid::random();
    // Whole seconds, as the capture file keeps it, so the record and the file agree.
    capture_.createdAt = Date::fromUnix(std::floor(Date::now().unixSeconds()));
    capture_.title = std::string(NoteFileName::fallback);
    if (destinations_) capture_.vaultID = destinations_->vaultID;
    CaptureChoice start;
    if (memory_) {
        if (auto remembered = memory_->load()) start = std::move(*remembered);
    }
    // A remembered choice may name what is no longer on offer, so it is resolved against the
    // destinations just read and whether there is a note for today. If it still yields no
    // destination, the capture goes to the vault's root.
    choice_ = start.resolved(destinations_, todaysNotePath_.has_value());
    capture_.destination = choice_.destination(todaysNotePath_).value_or(SharedCaptureDestination::vaultRoot());
    // Needs the identifier set above. The lease is a member, so it is held while the model lives.
    if (inbox_) lease_ = inbox_->holdOpen(capture_.id);
    isUnavailable_ = !inbox_;
}

void ShareCaptureModel::changed() {
    if (observer_) observer_();
}

// The queue is captured by address and not through the model, so it has to outlive the answers
// still under way. Work for a model that is gone is dropped.
ShareCaptureModel::Poster ShareCaptureModel::poster() {
    // Answers arrive on other threads, possibly after the model is gone: they reach it only
    // through its queue and a weak reference.
    return [queue = &mainQueue_, weak = weak_from_this()](std::function<void(ShareCaptureModel&)> work) {
        queue->async([weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    };
}

void ShareCaptureModel::setProblem(std::string problem) {
    problem_ = std::move(problem);
    changed();
}

void ShareCaptureModel::persist() {
    // A saved or cancelled capture is never written again: a late write would recreate a
    // discarded capture or rewrite one the notes application may be filing.
    if (!inbox_ || finished_->load()) return;
    try {
        inbox_->write(capture_);
    } catch (const std::exception& error) {
        // Set before setProblem(), which calls the observer, so the observer sees both the flag
        // and the message. The exception stops here: callers go on with the capture in memory.
        isUnavailable_ = true;
        TovuLog::capture().error("A shared capture could not be written: {}", publicValue(std::string(error.what())));
        setProblem("Tovu cannot save this capture to disk right now, so nothing typed or recorded here will be kept: " +
                   std::string(error.what()));
    }
}

void ShareCaptureModel::cancelPendingWrite() {
    if (writeTask_) writeTask_->cancel();
    writeTask_.reset();
}

void ShareCaptureModel::scheduleWrite() {
    cancelPendingWrite();
    // The weak reference keeps a waiting write from prolonging the model's life; if the model goes
    // first, the write does not happen.
    writeTask_ = mainQueue_.asyncAfter(writeDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->persist();
    });
}

// --- Loading ---

void ShareCaptureModel::load(std::vector<ExtensionItem> items, std::function<void()> done) {
    auto state = std::make_shared<ReadState>();
    state->items = std::move(items);
    for (const auto& item : state->items) {
        for (const auto& provider : item.attachments) {
            // Null attachments are left out here, so the later steps can dereference a provider
            // without a check.
            if (provider) state->providers.push_back(provider);
        }
    }
    state->done = std::move(done);
    stageNext(state, 0);
}

// Copies the next provider that offers a file type, starting at index, and calls itself from the
// posted answer. One copy runs at a time, and capture_.files keeps the order of the providers.
// When none is left, or nothing may be written, reading goes on from the first provider.
void ShareCaptureModel::stageNext(const std::shared_ptr<ReadState>& state, std::size_t index) {
    if (!inbox_ || finished_->load()) return readNext(state, 0);
    for (; index < state->providers.size(); ++index) {
        if (MarkdownAttachment::fileType(state->providers[index]->registeredTypeIdentifiers())) break;
    }
    if (index >= state->providers.size()) return readNext(state, 0);
    const auto& provider = *state->providers[index];
    const auto type = *MarkdownAttachment::fileType(provider.registeredTypeIdentifiers());
    const auto name = MarkdownAttachment::preferredNameFrom(provider.suggestedName, type);
    struct Staged {
        std::optional<SharedCaptureFile> file;
        std::string failure;
    };
    // The answer runs on a pool thread and may outlast the model, so it takes its own copies of
    // the inbox, the identifier and the shared flags and touches the model in the posted part
    // alone.
    provider.loadFileRepresentation(
        type,
        [post = poster(), inbox = *inbox_, id = capture_.id, name, finished = finished_, discarded = discarded_, state,
         index](const std::optional<std::filesystem::path>& file, const std::optional<std::string>& error) {
            // The handed-over file lasts only while this answer runs: copy it here.
            Staged staged;
            if (!file) {
                staged.failure = error.value_or(ShareCaptureError(ShareCaptureErrorCode::noFile).what());
            } else if (!finished->load()) {
                try {
                    const auto preferred = name.value_or(file->filename().string());
                    staged.file = SharedCaptureFile{inbox.stage(*file, preferred, id), preferred, std::nullopt};
                } catch (const std::exception& failure) {
                    staged.failure = failure.what();
                }
                // Cancelled while the copy ran: what the copy made goes again.
                if (discarded->load()) {
                    std::error_code ignored;
                    std::filesystem::remove_all(inbox.directory(id), ignored);
                }
            }
            post([staged, state, index](ShareCaptureModel& self) {
                if (staged.file) {
                    self.capture_.files.push_back(*staged.file);
                    ++state->stagedCount;
                    self.changed();
                    self.persist();
                } else if (!staged.failure.empty()) {
                    TovuLog::capture().error("A shared file could not be staged: {}", publicValue(staged.failure));
                    self.setProblem("One of the shared files could not be saved, so it will not be in the note: " +
                                    staged.failure);
                }
                // A failed file does not end the load: the next provider gets its turn either way.
                self.stageNext(state, index + 1);
            });
        });
}

// Asks one provider for a page, then an address, then a text, leaving out what an earlier provider
// has already given. The closures are built in reverse because each one captures the step after
// it.
void ShareCaptureModel::readNext(const std::shared_ptr<ReadState>& state, std::size_t index) {
    if (index >= state->providers.size()) return finishRead(state);
    // SharedItemReader holds the provider by reference during its loads; state->providers keeps it
    // alive until finishRead() clears the list.
    const auto provider = state->providers[index];
    const auto post = poster();
    // Each step runs on the main queue; each provider answer is posted back to it.
    const auto askText = [post, state, index, provider](ShareCaptureModel& self) {
        if (state->text) return self.readNext(state, index + 1);
        SharedItemReader::text(*provider, [post, state, index](std::optional<std::string> text) {
            // A shared text can be megabytes: it is moved along, never copied.
            post([state, index, text = std::move(text)](ShareCaptureModel& model) mutable {
                if (!state->text) state->text = std::move(text);
                model.readNext(state, index + 1);
            });
        });
    };
    const auto askURL = [post, state, provider, askText](ShareCaptureModel& self) {
        if (state->address) return askText(self);
        SharedItemReader::url(*provider, [post, state, askText](const std::optional<platform::URL>& url) {
            post([state, url, askText](ShareCaptureModel& model) {
                // A file address is never the shared web address.
                if (!state->address && url && url->scheme() != "file") state->address = url;
                askText(model);
            });
        });
    };
    const auto propertyList = platform::UniformType::propertyList().identifier();
    if (state->page || !provider->hasItemConformingTo(propertyList)) return askURL(*this);
    provider->loadItem(propertyList, [post, state, askURL](const ItemProvider::Answer& answer) {
        // The page is taken apart on the provider's thread, and the main queue gets the finished
        // result.
        auto page = SharedItemReader::page(answer.payload);
        post([state, page, askURL](ShareCaptureModel& model) {
            if (!state->page) state->page = page;
            askURL(model);
        });
    });
}

void ShareCaptureModel::finishRead(const std::shared_ptr<ReadState>& state) {
    // An address offered by a provider wins over the one in the page; the page's serves when there
    // is no other.
    if (!state->address && state->page) state->address = state->page->url;
    // The items' own content text stands in when no provider gave a text. This comes before the
    // test for a lone address, so such a text can turn into the address as well.
    if (!state->text) {
        for (const auto& item : state->items) {
            if (item.attributedContentText && !item.attributedContentText->empty()) {
                state->text = item.attributedContentText;
                break;
            }
        }
    }
    // Gathered before forgetItems() empties the providers' type lists.
    std::string types;
    for (const auto& provider : state->providers) {
        for (const auto& type : provider->registeredTypeIdentifiers()) {
            if (!types.empty()) types += ", ";
            types += type;
        }
    }
    TovuLog::capture().info("Share sheet read {} attachment(s) [{}]: url={} page={} text={} files={}",
                            state->providers.size(), publicValue(types), state->address.has_value(),
                            state->page.has_value(), state->text.has_value(), state->stagedCount);

    // A shared text that is only an address is the address.
    if (!state->address && state->text) {
        if (auto pasted = MarkdownRichLink::pastedURL(*state->text)) {
            state->address = std::move(pasted);
            // Cleared so that the address does not appear a second time as shared text.
            state->text.reset();
        }
    }
    if (state->text) {
        // Trimmed where it lies and then moved into the capture; `state->text` stays set (empty),
        // which is all that is asked of it below.
        std::string& text = *state->text;
        const auto trimmed = platform::trimming(text, CharacterClass::whitespaceAndNewlines);
        if (trimmed.empty() || (state->address && trimmed == state->address->absoluteString())) {
            capture_.sharedText.reset();
        } else {
            // trimmed is a view into text, so its offset is taken before text changes, and the
            // tail is cut before the front. For " hi " followed by a newline, start is 1 and the
            // length 2: resize(3) leaves " hi", and erase(0, 1) leaves "hi". The view must not be
            // read after this.
            const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
            text.resize(start + trimmed.size());
            text.erase(0, start);
            capture_.sharedText = std::move(text);
        }
    } else {
        capture_.sharedText.reset();
    }

    std::optional<std::string> itemTitle;
    for (const auto& item : state->items) {
        if (item.attributedTitle && !trimmedText(*item.attributedTitle).empty()) {
            itemTitle = trimmedText(*item.attributedTitle);
            break;
        }
    }
    // Everything shared is read: the providers' copies of it (a shared book) go now, on this queue.
    // A task of the pool that answered a load holds its provider until it ends, which on a busy
    // machine can be after the capture is filed, with one more copy of the book alive meanwhile.
    for (const auto& provider : state->providers) provider->forgetItems();
    // From here on state carries results and the done callback; no later step may ask a provider
    // for anything.
    state->providers.clear();
    state->items.clear();
    if (state->address) {
        const auto& address = *state->address;
        capture_.sourceURL = address.absoluteString();
        // The title comes from the first item with a title that is not blank, else from the host,
        // else from the whole address. The placeholder card gives the capture a link even if no
        // better card is found.
        capture_.title = itemTitle.value_or(decodedHost(address).value_or(address.absoluteString()));
        auto card = MarkdownRichLink::placeholder(address);
        if (itemTitle) card.title = *itemTitle;
        capture_.card = card.markdown();
        link_ = std::move(card);
    } else if (capture_.title == NoteFileName::fallback && !capture_.files.empty()) {
        // Without an address the first staged file names the capture: "report.pdf" gives "report".
        // A title other than the fallback is left alone.
        capture_.title = withoutLastExtension(capture_.files.front().preferredName);
    }
    changed();
    // Written before the link card is looked for, so a slow or failed fetch does not hold back
    // what has been read.
    persist();
    // An earlier problem, such as a file that could not be staged, is more exact and is not
    // replaced. A blank shared text still counts as read, because state->text stays set.
    if (!state->address && !state->text && state->stagedCount == 0 && !problem_) {
        setProblem("Tovu couldn\u2019t read what was shared. Anything you type here is still saved.");
    }
    if (!state->address) return finishLoad(state);

    const auto address = *state->address;
    // The head that came with the page saves a fetch, but it describes the page's address, so it
    // is used when that equals the shared one. If its title looks like a bot challenge, the fetch
    // below is tried instead.
    if (state->page && state->page->url == address) {
        auto card =
            MarkdownRichLinkFetcher::metadata(cutAtCharacter(state->page->head, maximumHeadBytes), state->page->url);
        if (!MarkdownRichLinkFetcher::isBotChallenge(card.title)) {
            // The card keeps the address that was shared, whatever the page's metadata gave.
            card.url = address.absoluteString();
            resolve(card);
            return finishLoad(state);
        }
    }
    // A capture already saved or cancelled takes no card any more, so no fetch is started for it.
    if (finished_->load()) return finishLoad(state);
    isResolvingLink_ = true;
    changed();
    platform::ThreadPool::shared().async([post = poster(), fetch = fetch_, token = fetchToken_, address, state] {
        std::optional<MarkdownRichLink> card;
        try {
            // When the fetch throws, card stays empty and the placeholder set earlier remains.
            card = fetch(address, token);
        } catch (const std::exception& error) {
            TovuLog::capture().error("A link card could not be fetched: {}", publicValue(std::string(error.what())));
        }
        post([card, token, state](ShareCaptureModel& self) {
            // The token is asked on the main queue, at the last moment: save() or
            // discardEverything() may have cancelled it after the fetch ended. The flag below is
            // cleared and the load finished in either case.
            if (card && !token.isCancelled()) self.resolve(*card);
            self.isResolvingLink_ = false;
            self.changed();
            self.finishLoad(state);
        });
    });
}

// Ends the chain. With no providers and no address this is reached before load() returns, so done
// must be ready for that. If the model goes while an answer is under way, the posted step is
// dropped and done is not called.
void ShareCaptureModel::finishLoad(const std::shared_ptr<ReadState>& state) {
    if (state->done) state->done();
}

// Puts a found card in place of the placeholder, in link_ for display and as Markdown in the
// capture. Its title replaces the one finishRead() chose.
void ShareCaptureModel::resolve(const MarkdownRichLink& card) {
    link_ = card;
    capture_.card = card.markdown();
    capture_.title = card.title;
    // A shared text that merely repeats the card's title would say the same thing twice.
    if (capture_.sharedText && trimmedText(*capture_.sharedText) == card.title) capture_.sharedText.reset();
    changed();
    persist();
}

// --- Editing ---

void ShareCaptureModel::setTypedText(std::string text) {
    // An unchanged text neither calls the observer nor restarts the write delay.
    if (text == capture_.typedText) return;
    capture_.typedText = std::move(text);
    changed();
    scheduleWrite();
}

void ShareCaptureModel::setDestination(SharedCaptureDestination destination) {
    if (destination == capture_.destination) return;
    capture_.destination = std::move(destination);
    changed();
    // Written at once, unlike typed text, which waits for a pause.
    persist();
}

void ShareCaptureModel::apply(const CaptureChoice& choice) {
    // Choosing the same thing again neither saves the choice nor touches the capture.
    if (choice == choice_) return;
    choice_ = choice;
    // The observer runs here with the new choice while capture_.destination is still the old one;
    // setDestination() calls it again if the destination differs.
    changed();
    if (memory_) memory_->save(choice_);
    setDestination(choice_.destination(todaysNotePath_).value_or(SharedCaptureDestination::vaultRoot()));
}

void ShareCaptureModel::choose(CaptureMode mode) {
    CaptureChoice choice = choice_;
    // Folder and note stay in the choice, so switching back to either mode finds the earlier pick.
    choice.mode = mode;
    apply(choice);
}

void ShareCaptureModel::choose(std::string folder) {
    CaptureChoice choice = choice_;
    choice.mode = CaptureMode::folder;
    choice.folder = std::move(folder);
    apply(choice);
}

void ShareCaptureModel::choose(CaptureNoteTarget note) {
    CaptureChoice choice = choice_;
    choice.mode = CaptureMode::note;
    choice.note = std::move(note);
    apply(choice);
}

void ShareCaptureModel::appendDictation(std::string_view piece) {
    const auto trimmed = trimmedText(piece);
    if (trimmed.empty()) return;
    const auto& remark = capture_.typedText;
    // Decided before the text grows, since remark refers to the same string. "Buy milk" and " eggs
    // " give "Buy milk eggs"; after a space, after a newline or in an empty text no space is
    // added.
    const bool joined = remark.empty() || remark.ends_with('\n') || remark.ends_with(' ');
    capture_.typedText += (joined ? "" : " ") + trimmed;
    changed();
    // The write that follows holds the typed text too, so the delayed one is not needed.
    cancelPendingWrite();
    persist();
}

void ShareCaptureModel::reviseDictation(std::string_view earlier, std::string_view revision) {
    const auto before = trimmedText(earlier);
    const auto after = trimmedText(revision);
    if (before.empty() || after.empty() || before == after) return;
    auto& remark = capture_.typedText;
    // The earlier piece must still be the end of the text; if the user has typed after it or
    // changed it, the revision is left out.
    if (!remark.ends_with(before)) return;
    // As many characters as the earlier piece has, counted as a person would.
    const std::size_t characters = platform::graphemeCount(before);
    const std::size_t total = platform::graphemeCount(remark);
    // With "Call Ann too late", "too late" and "tonight", the counts are 17 and 8, so 9 characters
    // stay and the result is "Call Ann tonight". The counts are unsigned, and min keeps the
    // difference from wrapping should the piece count more characters than the whole text.
    remark = std::string(platform::graphemePrefix(remark, total - std::min(total, characters))) + after;
    changed();
    cancelPendingWrite();
    persist();
}

// --- Voice note, Save and Cancel ---

std::filesystem::path ShareCaptureModel::recordingURL() const {
    if (!inbox_) throw ShareCaptureError(ShareCaptureErrorCode::unavailable);
    return inbox_->audioURL(capture_.id);
}

void ShareCaptureModel::recordingFinished(double duration) {
    capture_.audioDuration = duration;
    changed();
    persist();
}

void ShareCaptureModel::discardRecording() {
    try {
        std::error_code ignored;
        // recordingURL() throws when there is no inbox; the catch lets the duration be cleared
        // even then. A recording that does not exist is no error.
        std::filesystem::remove(recordingURL(), ignored);
    } catch (const std::exception&) {
    }
    capture_.audioDuration.reset();
    changed();
    persist();
}

// The order matters: the ready state has to be written before finished_ is raised, because
// persist() refuses afterwards. Cancelling the token then keeps a late card from changing a
// capture that is already handed on.
void ShareCaptureModel::save() {
    cancelPendingWrite();
    capture_.state = SharedCapture::State::ready;
    changed();
    persist();
    finished_->store(true);
    fetchToken_.cancel();
    // Written, the capture is filed from its file: a shared book is not also kept here while the
    // filing holds it.
    if (inbox_ && !isUnavailable_) capture_.sharedText.reset();
}

void ShareCaptureModel::discardEverything() {
    cancelPendingWrite();
    // Raised before the folder is removed: a file copy still running may create the folder again,
    // and it looks at this flag when it ends and removes what it made.
    discarded_->store(true);
    finished_->store(true);
    fetchToken_.cancel();
    if (!inbox_) return;
    std::error_code ignored;
    std::filesystem::remove_all(inbox_->directory(capture_.id), ignored);
}

}  // namespace tovu
