// What the share service (or whoever answers in its place) can send, and how far it gets: answers
// that never end, that inflate without bound, that trickle forever, JSON of another shape, and
// ids that are no ids. Each is refused with a plain sentence, within bounded time and memory.
#include "FakeShareService.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/SharePublishing/ShareClient.h"
#include "TovuCore/SharePublishing/ShareImport.h"
#include "TovuCore/SharePublishing/ShareLinks.h"
#include "TovuCore/Sharing/ShareError.h"
#include "TovuCore/Sharing/ShareLink.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuNetwork/URLLoading/URLError.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/PeakResident.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <set>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shared pointer takes over the session that release() gives up, so one session can serve
// several clients, as the trickle test does, and lasts as long as any holder.
std::shared_ptr<const platform::URLSession> loopbackSession() {
    platform::URLSessionConfiguration configuration;
    return std::shared_ptr<const platform::URLSession>(TovuNetwork::session(configuration).release());
}

// A fresh digest for each create. The services here answer without looking at it, so its value
// plays no part in what the tests expect.
ShareClient::Digest randomDigest() {
    ShareClient::Digest digest;
    platform::fillRandom(digest);
    return digest;
}

// `bytes` zero bytes, gzip-compressed: a few hundred KiB that inflate to all of them.
std::string gzipOfZeros(std::size_t bytes) {
    // Value-initialised, so zlib finds null allocator fields and uses its own allocation
    // functions.
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 asks for a gzip header and trailer instead of
    // zlib's own. An answer sent as "Content-Encoding: gzip" needs that wrapping.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // Feeds the same mebibyte of zeros again and again, so building the bomb never holds its
    // inflated size: 256 MiB takes 256 rounds. With `bytes` at zero the loop does not run and the
    // result is an empty string, not an empty gzip stream.
    for (std::size_t fed = 0; fed < bytes;) {
        const std::size_t piece = std::min(zeros.size(), bytes - fed);
        fed += piece;
        // zlib declares its input pointer without const but only reads through it, so the cast
        // leaves `zeros` unchanged for the next round.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(piece);
        // Only the round that feeds the last piece may finish the stream. Finishing earlier would
        // end it short, and never finishing would leave it without its trailer.
        const int flush = fed == bytes ? Z_FINISH : Z_NO_FLUSH;
        // A buffer filled to the end may mean that more output is waiting, so deflate is called
        // again until it leaves room. Leaving after one call could drop compressed bytes.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A service that answers every request as the test says, on the paths the client uses.
class HostileService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The routes capture `this`, so the object has to stay where it was built. The server is
    // started last, once each route is in place.
    explicit HostileService(Handler handler) : handler_(std::move(handler)) {
        const auto route = [this](const httplib::Request& request, httplib::Response& response) {
            // Counted before the handler runs, so the count has already risen while an answer is
            // still being streamed. The cancel test waits for exactly that moment.
            ++requests_;
            handler_(request, response);
        };
        server_.routes().Post("/v1/shares", route);
        server_.routes().Put(R"(/v1/shares/([^/]+))", route);
        server_.routes().Delete(R"(/v1/shares/([^/]+))", route);
        server_.routes().Get(R"(/v1/shares/([^/]+))", route);
        // The id group takes no slash, so the route for a share's info cannot swallow an object's
        // path. The digits-only group is what lets a handler pass matches[2] straight to
        // std::stoi.
        server_.routes().Get(R"(/v1/shares/([^/]+)/objects/(\d+))", route);
        server_.start();
    }

    platform::URL baseURL() const { return *platform::URL::parse(server_.url("/v1")); }
    int requests() const { return requests_; }
    testing::LoopbackServer& server() { return server_; }

private:
    // Members are destroyed in reverse order, so the server goes first, while the handler and the
    // counter its routes use still exist. Keep `server_` last.
    Handler handler_;
    // Atomic because requests are counted on the server's threads while the test reads the count
    // on its own.
    std::atomic<int> requests_ = 0;
    testing::LoopbackServer server_;
};

// A body that streams `total` bytes of "x" in pieces, however long that takes.
void streamBytes(httplib::Response& response, int status, std::size_t total, const char* encoding = nullptr,
                 std::shared_ptr<std::string> body = nullptr) {
    // Nothing is sent here: the provider set below runs after the handler has returned. With a
    // `body`, its bytes are streamed and `total` is ignored, which is why callers with a body pass
    // 0.
    response.status = status;
    if (encoding) response.set_header("Content-Encoding", encoding);
    // The lambda captures by copy, so its shared pointer keeps the body alive while it streams.
    // The server calls it again with the offset reached so far until it reports done or a write
    // fails, as when the client hangs up.
    response.set_chunked_content_provider("application/json", [=](std::size_t offset, httplib::DataSink& sink) {
        if (body) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            const std::size_t piece = std::min<std::size_t>(1 << 16, body->size() - offset);
            return sink.write(body->data() + offset, piece);
        }
        // One 64 KiB block serves every call, so a 300 MiB answer goes out as 4,800 writes without
        // ever being held whole on the sending side.
        static const std::string chunk(1 << 16, 'x');
        if (offset >= total) {
            sink.done();
            return true;
        }
        return sink.write(chunk.data(), std::min(chunk.size(), total - offset));
    });
}

// Gives back the message of whatever standard exception `run` throws. A run that succeeds yields a
// marker text that equals no expected sentence, so the comparison fails by itself. The exception's
// type is not checked; tests that care about it catch it themselves.
template <typename Run>
std::string failureText(Run&& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

// Two objects of one byte each, enough for a create request. These tests are about the answer, not
// about what was sent.
ShareClient::Objects someObjects() { return {{'m'}, {'n'}}; }

TEST(ShareServiceAnswers, AnAnswerLargerThanTheCapIsRefusedWhileItStreams) {
    const std::string bomb = gzipOfZeros(256u << 20);
    // The compressed bytes must stay well below the 4 MiB cap. Otherwise the gzip case could be
    // refused for its size on the wire and would show nothing about counting inflated bytes.
    ASSERT_LT(bomb.size(), 1u << 20);
    const auto bombBody = std::make_shared<std::string>(bomb);
    struct Shape {
        const char* what;
        HostileService::Handler answer;
    };
    // Both answers carry the success status 201, so it is their size that gets them refused and
    // not an error status.
    const Shape shapes[] = {
        {"300 MB of plain bytes",
         [](const httplib::Request&, httplib::Response& response) { streamBytes(response, 201, 300u << 20); }},
        {"a gzip answer that inflates to 256 MB",
         [bombBody](const httplib::Request&, httplib::Response& response) {
             streamBytes(response, 201, 0, "gzip", bombBody);
         }},
    };
    auto tokens = std::make_shared<testing::FakeTokenSource>();
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        HostileService service(shape.answer);
        const ShareClient client(loopbackSession(), service.baseURL(), tokens);
        // Read after the bomb is built and the service started, so that their memory is not
        // counted as growth caused by the refused answer.
        const long before = testing::peakResidentKiB(true);
        // The error is kept and judged after the memory reading, so both shapes are measured at
        // the same point. An exception of another type is not caught here and fails the test.
        std::optional<ShareError> refused;
        try {
            client.create(someObjects(), randomDigest(), std::nullopt);
        } catch (const ShareError& error) {
            refused = error;
        }
        const long peakGrowthMiB = (testing::peakResidentKiB(false) - before) / 1024;
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->errorCase(), ShareError::Case::server);
        EXPECT_EQ(std::string(refused->what()),
                  "The service answered with more than 4 MB, more than any of its answers can be, so it was not read.");
        // The cap is 4 MiB; what was read before it is all that was ever held.
        if (before > 0) {
            // 64 MiB leaves ample room above the 4 MiB cap for buffers, yet lies far below the 256
            // or 300 MiB that holding a whole answer would take. Without a positive starting
            // figure there is nothing to compare with, and the bound is skipped.
            EXPECT_LT(peakGrowthMiB, 64);
        }
    }
}

// Hostile answers to an import, each refused with a sentence that says what was wrong: too large
// (streamed or inflated past the cap, pictures past the share's budget), too many files, or a key
// that does not open the note. Nothing is written into the vault.
TEST(ShareServiceAnswers, AnImportSaysWhyAHostileShareIsRefused) {
    const std::string tooLarge = "This shared note is too large to add to Tovu.";
    const std::string tooManyFiles = "This shared note has too many files to add to Tovu.";
    const std::string badKey = "This link\u2019s key doesn\u2019t open the note. Ask for the whole link again.";
    const auto key = ShareSeal::newKey();
    // Seals a text under the share's key for one object number. The manifest is object 0, the note
    // is object 1 and pictures follow from 2. The result is shared because answers stream it after
    // their handler has returned.
    const auto sealed = [&](const std::string& plain, int object) {
        const auto bytes = ShareSeal::seal(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()),
                                           static_cast<std::uint64_t>(object), key, platform::AesGcm::newNonce());
        return std::make_shared<std::string>(bytes.begin(), bytes.end());
    };
    // Builds a manifest with the note and the given number of pictures. manifestOf(2) names
    // objects 1, 2 and 3, which makes four with the manifest itself; manifestOf(10,000) makes
    // 10,002. These are the counts the matching shapes announce.
    const auto manifestOf = [&](int pictures) {
        nlohmann::json files = nlohmann::json::array({{{"object", 1}, {"path", "Trip.md"}, {"type", "text/markdown"}}});
        for (int n = 0; n < pictures; ++n)
            files.push_back({{"object", n + 2}, {"path", "p" + std::to_string(n) + ".png"}, {"type", "image/png"}});
        return sealed(nlohmann::json{{"format", 1},
                                     {"note", "Trip.md"},
                                     {"files", files},
                                     {"remoteImages", nlohmann::json::array()},
                                     {"allowDownload", true},
                                     {"allowAddToTovu", true}}
                          .dump(),
                      0);
    };
    const auto bomb = std::make_shared<std::string>(gzipOfZeros(256u << 20));
    const auto twoPictures = manifestOf(2);
    // 13 MiB each: one alone fits in the share's 25 MB, two together come to 26 MiB and do not.
    const auto bigPicture = sealed(std::string(13u << 20, 'p'), 2),
               otherBigPicture = sealed(std::string(13u << 20, 'q'), 3);
    const auto note = sealed("# Trip\n", 1);
    // Answers by object number; the share info says how many objects there are.
    struct Shape {
        const char* what;
        int objects;
        std::function<void(int object, httplib::Response&)> answer;
        std::string sentence;
        std::string keyText;
    };
    const std::string goodKey = platform::Base64URL::encode(key);
    const Shape shapes[] = {
        {"a manifest of 300 MB", 3, [](int, httplib::Response& response) { streamBytes(response, 200, 300u << 20); },
         tooLarge, goodKey},
        {"a manifest that inflates to 256 MB", 3,
         [&](int, httplib::Response& response) { streamBytes(response, 200, 0, "gzip", bomb); }, tooLarge, goodKey},
        {"two pictures past the share's 25 MB", 4,
         [&](int object, httplib::Response& response) {
             // Each object other than 0 and 2 gets the second big body, object 1 included, so any
             // two downloads after the manifest pass the budget.
             const auto& body = object == 0 ? twoPictures : object == 2 ? bigPicture : otherBigPicture;
             response.set_content(*body, "application/octet-stream");
         },
         tooLarge, goodKey},
        {"a package of 10,000 files", 10'002,
         [m = manifestOf(10'000)](int, httplib::Response& response) { streamBytes(response, 200, 0, nullptr, m); },
         tooManyFiles, goodKey},
        {"another key", 3,
         [&](int object, httplib::Response& response) {
             streamBytes(response, 200, 0, nullptr, object == 0 ? twoPictures : note);
         },
         badKey, platform::Base64URL::encode(ShareSeal::newKey())},
    };
    // One vault serves all the shapes, so a file left behind by one refusal would also show up in
    // the checks of the later ones.
    testing::TemporaryDirectory vault;
    std::set<std::string> sentences;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        HostileService service([&](const httplib::Request& request, httplib::Response& response) {
            // The info route captures only the id, which gives two matches with the whole path; an
            // object's route gives three. Fewer than three therefore means that the importer is
            // asking how many objects there are.
            if (request.matches.size() < 3) {
                response.set_content("{\"objects\":" + std::to_string(shape.objects) + "}", "application/json");
                return;
            }
            shape.answer(std::stoi(request.matches[2]), response);
        });
        const ShareImport importer(loopbackSession(), service.baseURL());
        NoteStore notes(vault.path());
        const std::string said = failureText([&] {
            // The link is put together directly instead of being parsed, so each shape can bring
            // its own key text.
            importer.add(ShareLink{std::string(22, 'A'), shape.keyText}, notes);
        });
        EXPECT_EQ(said, shape.sentence);
        sentences.insert(said);
        // No note and no picture; the store's hidden folder may be there.
        for (const auto& item : fs::directory_iterator(vault.path()))
            EXPECT_TRUE(item.path().filename().string().starts_with(".")) << item.path();
    }
    // Five shapes but three sentences: too large three times, too many files once and the wrong
    // key once. This keeps different causes from collapsing into one vague message.
    EXPECT_EQ(sentences.size(), 3u);
}

TEST(ShareServiceAnswers, ATricklingServiceIsEndedByTheDeadlineAndACancelIsHonoured) {
    HostileService service([](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
            // One byte now and then keeps the idle timer from ever firing.
            std::this_thread::sleep_for(100ms);
            // The sink is never told that the answer is done, so the stream ends only when a write
            // fails because the client has gone.
            return sink.write(" ", 1);
        });
    });
    auto tokens = std::make_shared<testing::FakeTokenSource>();
    const auto session = loopbackSession();

    // At one byte every 100 ms, about ten bytes arrive before the one-second deadline. The 4 MiB
    // cap cannot be what ends this call, only the deadline can.
    const ShareClient client(session, service.baseURL(), tokens, {.answerBytes = 4u << 20, .deadline = 1.0});
    const auto started = std::chrono::steady_clock::now();
    try {
        client.create(someObjects(), randomDigest(), std::nullopt);
        ADD_FAILURE() << "a trickle forever was taken as an answer";
    } catch (const platform::URLError& error) {
        EXPECT_EQ(error.code(), platform::URLErrorCode::timedOut);
    }
    // Allows far more than the one second, for slow machines, and still fails if the deadline is
    // not kept at all.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(10s));

    // A user's cancel stops a share midway, and one given before any request sends nothing.
    const ShareLinks links(ShareClient(session, service.baseURL(), tokens));
    testing::TemporaryDirectory vault;
    const platform::CancellationToken cancellation;
    // The create above has already been counted, so the thread has to wait for a count beyond this
    // one. Waiting for any request at all would cancel before the share had begun.
    const int before = service.requests();
    std::thread user([&] {
        // Cancelled while the service trickles its answer to the share's first request.
        EXPECT_TRUE(testing::eventually([&] { return service.requests() > before; }));
        cancellation.cancel();
    });
    const auto cancelledAt = std::chrono::steady_clock::now();
    try {
        links.share("# Note\n", "Note.md", vault.path(), false, false, std::nullopt, {}, cancellation);
        ADD_FAILURE() << "the share went on after its cancel";
    } catch (const platform::URLError& error) {
        EXPECT_EQ(error.code(), platform::URLErrorCode::cancelled);
    }
    // Joined before the checks that follow, since the thread works on this function's local
    // variables and must have ended before they go away.
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, testing::scaled(5s));
    // A share that did not finish must leave no record behind, or the vault would list a link that
    // was never handed out.
    EXPECT_TRUE(ShareRecords::load(vault.path()).shares.empty());

    // The token stays cancelled, so the share and the import below must both stop before their
    // first request. The count is compared once, after both.
    const int requests = service.requests();
    EXPECT_THROW(links.share("# Note\n", "Note.md", vault.path(), false, false, std::nullopt, {}, cancellation),
                 platform::URLError);
    const ShareImport importer(session, service.baseURL());
    const ShareLink link{std::string(22, 'A'), std::string(43, 'B')};
    NoteStore notes(vault.path());
    EXPECT_THROW(importer.add(link, notes, cancellation), platform::URLError);
    EXPECT_EQ(service.requests(), requests);
}

TEST(ShareServiceAnswers, JsonOfAnotherShapeIsAPlainSentence) {
    struct Shape {
        const char* body;
        std::string sentence;
    };
    // Broken JSON is reported by where reading failed, and valid JSON of the wrong shape by what
    // was wanted and what came instead: another type, a missing key, or a number given as text.
    const Shape infos[] = {
        {"<!doctype html><p>Maintenance", "Expected JSON, but byte 1 of the text (\u201C<\u201D) cannot stand there."},
        {"[1,2]",
         "The share\u2019s info is not what was expected: wanted an object with a whole number \"objects\", got an "
         "array."},
        {R"({"count":2})",
         "The share\u2019s info is not what was expected: wanted an object with a whole number \"objects\", got an "
         "object without \"objects\"."},
        {R"({"objects":"2"})",
         "The share\u2019s info is not what was expected: wanted an object with a whole number \"objects\", got "
         "\"objects\" as text."},
        {R"({"objects":)", "Expected JSON, but the text ends before its value does."},
    };
    testing::FakeShareService service;
    const ShareImport importer(loopbackSession(), *platform::URL::parse(service.baseURL()));
    const ShareLink link{std::string(22, 'A'), std::string(43, 'B')};
    testing::TemporaryDirectory vault;
    for (const auto& info : infos) {
        SCOPED_TRACE(info.body);
        // The 200 status gets the body past any check of the status, so the failure has to come
        // from reading the JSON.
        service.answer("/v1/shares/" + link.id, {200, info.body});
        try {
            NoteStore notes(vault.path());
            importer.add(link, notes);
            ADD_FAILURE() << "no failure";
        } catch (const platform::JsonError& error) {
            EXPECT_EQ(std::string(error.what()), info.sentence);
        }
    }

    // The client's answer record the same way.
    const Shape answers[] = {
        {"[1,2]",
         "The service\u2019s answer is not what was expected: wanted an object with the texts \"id\" and "
         "\"expiresAt\", got an array."},
        {R"({"id":"AAAAAAAAAAAAAAAAAAAAAA"})",
         "The service\u2019s answer is not what was expected: wanted an object with the texts \"id\" and "
         "\"expiresAt\", got an object without the text \"expiresAt\"."},
    };
    auto tokens = std::make_shared<testing::FakeTokenSource>();
    const ShareClient client(loopbackSession(), *platform::URL::parse(service.baseURL()), tokens);
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.body);
        // Queued afresh in each round, since each create uses up one answer. The status is the one
        // for success, so only the body's shape can be at fault.
        service.queue({201, answer.body});
        EXPECT_EQ(failureText([&] { client.create(someObjects(), randomDigest(), std::nullopt); }), answer.sentence);
    }
}

TEST(ShareServiceAnswers, AShareIdThatIsNoIdIsRefusedAndWhatWasCreatedRevoked) {
    testing::FakeShareService service;
    auto tokens = std::make_shared<testing::FakeTokenSource>();
    const ShareLinks links(ShareClient(loopbackSession(), *platform::URL::parse(service.baseURL()), tokens));
    testing::TemporaryDirectory vault;
    int requests = service.requestCount();
    // One id with path, query, fragment and header characters, one too short, one of 23 characters
    // where a valid id has 22, and an empty one.
    for (const std::string& id :
         std::vector<std::string>{"../../x?y=1#frag\r\nX-Evil: 1", "short", std::string(23, 'A'), std::string()}) {
        SCOPED_TRACE(id);
        service.reset();
        // dump() escapes the line break in the first id, so the body remains valid JSON and the id
        // reaches the client's own check intact.
        service.queue({201, nlohmann::json{{"id", id}, {"expiresAt", service.expiresAt}}.dump()});
        try {
            links.share("# Note\n", "Note.md", vault.path(), false, false, std::nullopt, {});
            ADD_FAILURE() << "an unreadable id was kept";
        } catch (const ShareError& error) {
            EXPECT_EQ(error, ShareError::server(201, "The service answered with an unreadable share id."));
        }
        EXPECT_TRUE(ShareRecords::load(vault.path()).shares.empty());
        // The create, then its revoke (an empty id names nothing to revoke).
        EXPECT_EQ(service.requestCount() - requests, id.empty() ? 1 : 2);
        // The total runs on across reset(), so each round measures its own requests against the
        // total at the end of the round before.
        requests = service.requestCount();
    }
}

TEST(ShareServiceAnswers, LinksAreReadAsBrowsersReadThem) {
    const std::string host(ShareSite::host());
    // An id of 22 characters and a key of 43, the lengths of a well-formed link. Only the part
    // before the path can decide a case.
    const std::string rest = "/n/" + std::string(22, 'A') + "#" + std::string(43, 'B');
    struct Case {
        std::string link;
        bool accepted;
    };
    const Case cases[] = {
        {"https://" + host + rest, true},
        {"https://someone@" + host + rest, true},
        // A browser takes "\" for "/", so these go to evil.example.
        {"https://evil.example\\@" + host + rest, false},
        {"https://evil.example\\\\@" + host + rest, false},
        {"https://evil.example%5C@" + host + rest, true},  // an escaped backslash is user information
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto url = platform::URL::parse(c.link);
        // A link counts as refused whether the URL parser rejects it or the share link's own check
        // does; the test does not depend on which of the two steps catches it.
        const bool accepted = url && ShareLink::parse(*url).has_value();
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(ShareServiceAnswers, AHostileNoteIsPackagedAndImportedQuicklyWithItsPicture) {
    testing::TemporaryDirectory directory;
    const fs::path vault = directory / "Vault";
    fs::create_directories(vault / "Attachments");
    // A real picture of 8 by 8 pixels with four bytes each, so the packaging has a genuine PNG to
    // find and read.
    const platform::DecodedPicture picture{{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)}, false};
    testing::writeFile(vault / "Attachments/photo.png", *platform::PictureCodec::png(picture));
    // One line of 10,000 "![" behind a picture, then 100 lines of 5,000 each: a mebibyte.
    std::string line;
    for (int n = 0; n < 5000; ++n) line += "![";
    // The first line is 16 bytes of picture, 20,000 of "![" and a line break. Lines of 10,001
    // bytes follow while another still fits, so the note ends at 1,040,119 bytes, just under a
    // mebibyte.
    std::string note = "![x](photo.png) " + line + line + "\n";
    while (note.size() < (1u << 20) - line.size() - 1) note += line + "\n";

    const auto started = std::chrono::steady_clock::now();
    const auto package = SharePackage::make(note, "Note.md", vault, false, true, {});
    // The picture before the hostile part travels; it used to vanish without a word.
    EXPECT_EQ(package.pictures.size(), 1u);
    // A picture that was skipped but reported would be listed here, so the two checks together
    // show that it was really packed.
    EXPECT_TRUE(package.leftOut.empty());
    NoteStore notes(vault);
    // The vault holds no Note.md yet, since the note was only passed as text, so the name comes
    // back unchanged. The time limit covers this write and the packaging together.
    const std::string written = ShareImport::write(note, "Note.md", {}, notes);
    // Linear work on a mebibyte takes milliseconds; the patterns took most of a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(3s));
    EXPECT_EQ(written, "Note.md");
}

}  // namespace
}  // namespace tovu
