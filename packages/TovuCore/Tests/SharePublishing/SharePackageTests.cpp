/*
 * Packs notes from a temporary vault and compares the resulting text, manifest, pictures and list
 * of left-out embeds with expected values. The fixture fills the Attachments folder with small
 * generated pictures, and its make() hands a note to SharePackage::make with fixed settings.
 * Object numbers tie the parts together: the note is 1, its pictures follow from 2, card pictures
 * come after them, and objects() puts the manifest in front, so an index there equals the object
 * number. One test also holds the share against NoteReferences and NoteExport, and the last one
 * calls the field and kind helpers without a vault.
 */
#include "TovuCore/SharePublishing/SharePackage.h"

#include "TovuCore/Export/ExportArchiveName.h"
#include "TovuCore/Export/NoteExport.h"
#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Session/NoteReferences.h"
#include "TovuPlatform/image/PictureCodec.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Kind = SharePackage::LeftOut::Kind;

// Fills every byte with 200, the alpha bytes too, so a picture made with `alpha` is really
// see-through. The encoding follows asJPEG alone, whatever name the caller stores the bytes under.
// The cast comes first so that the product is worked out in size_t, not int.
std::string pictureBytes(int width, int height, bool alpha, bool asJPEG) {
    platform::DecodedPicture picture{
        {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 200)}, alpha};
    return asJPEG ? *platform::PictureCodec::jpeg(picture, 90) : *platform::PictureCodec::png(picture);
}

class SharePackageTest : public ::testing::Test {
protected:
    SharePackageTest() {
        fs::create_directories(vault / "Attachments");
        testing::writeFile(vault / "Attachments/photo.jpeg", pictureBytes(64, 48, false, true));
        testing::writeFile(vault / "Attachments/diagram.png", pictureBytes(30, 20, true, false));
        testing::writeFile(vault / "Attachments/a.jpeg", pictureBytes(10, 10, false, true));
        testing::writeFile(vault / "Attachments/a.gif", pictureBytes(10, 10, false, true));  // JPEG bytes, misnamed
        // This file exists but does not decode, while gone.png further down is not on disk at all;
        // both are reported as Kind::picture.
        testing::writeFile(vault / "Attachments/broken.png", "no picture");
    }
    // The two flags appear in the manifest as allowDownload true and allowAddToTovu false. Tests
    // without link cards leave out the fetcher.
    SharePackage make(std::string_view markdown, const SharePackage::RemoteImageFetcher& remote = {}) const {
        return SharePackage::make(markdown, "Trip.md", vault, true, false, remote);
    }

    testing::TemporaryDirectory directory;
    // Stands after `directory` because members are initialised in the order they are declared, and
    // this path is built from that one.
    fs::path vault = directory / "Vault";
};

TEST_F(SharePackageTest, PicturesTravelReencodedUnderTheirSharePaths) {
    const auto package = make(
        "---\ntitle: x\n---\n# Trip\r\n![[photo.jpeg|300]] ![d](Attachments/diagram.png)\n"
        "![[Attachments/photo.jpeg]] ![again](photo.jpeg)\n![[a.jpeg]] ![[a.gif]]\n");
    // The front matter is gone, and the CR LF after the heading has become a plain LF.
    EXPECT_EQ(package.markdown,
              "# Trip\n![[photo.jpg|300]] ![d](Attachments/diagram.png)\n"
              "![[Attachments/photo.jpg]] ![again](photo.jpg)\n![[a.jpg]] ![[a 2.jpg]]\n");
    EXPECT_EQ(package.manifest.files, (std::vector<SharePackage::File>{{1, "Trip.md", "text/markdown"},
                                                                       {2, "Attachments/photo.jpg", "image/jpeg"},
                                                                       {3, "Attachments/diagram.png", "image/png"},
                                                                       {4, "Attachments/a.jpg", "image/jpeg"},
                                                                       {5, "Attachments/a 2.jpg", "image/jpeg"}}));
    EXPECT_EQ(package.pictures.size(), 4u);
    EXPECT_TRUE(package.leftOut.empty());
    const auto objects = package.objects();
    // Manifest, note and four pictures make six. This is an ASSERT because the lines below index
    // into the vector.
    ASSERT_EQ(objects.size(), 6u);
    // Compared byte for byte: the JSON has no blanks and its keys stand in alphabetical order, so
    // a mere change of order fails here too.
    EXPECT_EQ(
        objects[0],
        R"({"allowAddToTovu":false,"allowDownload":true,"files":[{"object":1,"path":"Trip.md","type":"text/markdown"},)"
        R"({"object":2,"path":"Attachments/photo.jpg","type":"image/jpeg"},)"
        R"({"object":3,"path":"Attachments/diagram.png","type":"image/png"},)"
        R"({"object":4,"path":"Attachments/a.jpg","type":"image/jpeg"},)"
        R"({"object":5,"path":"Attachments/a 2.jpg","type":"image/jpeg"}],"format":1,"note":"Trip.md","remoteImages":[]})");
    EXPECT_EQ(objects[1], package.markdown);
    // The leading bytes show that the data has the type the manifest gives: object 2 starts like a
    // JPEG, object 3 like a PNG.
    EXPECT_TRUE(objects[2].starts_with("\xff\xd8\xff"));
    EXPECT_TRUE(objects[3].starts_with("\x89PNG"));
}

// Pictures whose share paths would be one name to an unpacker or to the user: "café" composed and
// decomposed, and a 250-byte name re-encoded three times under one path. Each travels under a
// path of its own after normalisation, numbered within the name limit.
TEST_F(SharePackageTest, LookAlikeAndLongPicturePathsTravelApart) {
    // With ".png" the name is 254 bytes long and fits the limit of 255, but adding " 2" would make
    // it 256.
    const std::string longStem = std::string(250, 'n');
    // The first name holds é as one code point, the next an e followed by a combining accent:
    // different bytes, equal once normalised.
    testing::writeFile(vault / "Attachments/caf\u00E9.png", pictureBytes(8, 8, true, false));
    testing::writeFile(vault / "Attachments/cafe\u0301.png", pictureBytes(9, 9, true, false));
    // All three files hold PNG data, so all three ask for the same .png path in the share.
    for (const char* extension : {".png", ".gif", ".bmp"})
        testing::writeFile(vault / "Attachments" / (longStem + extension), pictureBytes(8, 8, true, false));
    const auto package = make("![[caf\u00E9.png]] ![[cafe\u0301.png]] ![[" + longStem + ".png]] ![[" + longStem +
                              ".gif]] ![[" + longStem + ".bmp]]\n");
    ASSERT_EQ(package.manifest.files.size(), 6u);
    std::set<std::string> keys;
    for (const auto& file : package.manifest.files) {
        // insert() reports false for a key that is already there, so two paths that fold to one
        // key fail here.
        EXPECT_TRUE(keys.insert(ExportArchiveName::key(file.path)).second) << file.path;
        // For "Trip.md" rfind finds no slash and gives npos; adding 1 wraps to 0, and the whole
        // path is taken as the name.
        const std::string name = file.path.substr(file.path.rfind('/') + 1);
        EXPECT_LE(name.size(), 255u) << name;
    }
    // The later of the two gets the number and keeps its own decomposed spelling.
    EXPECT_EQ(package.manifest.files[2].path, "Attachments/cafe\u0301 2.png");
    // The stem loses one byte to make room: 249 + 2 for " 3" + 4 for ".png" is 255.
    EXPECT_EQ(package.manifest.files[5].path, "Attachments/" + longStem.substr(0, 249) + " 3.png");
}

TEST_F(SharePackageTest, WhatCannotTravelIsListedOnceAndLeftAsWritten) {
    // Of the files named here, broken.png alone is on disk, so the other kinds are told from the
    // names. The embeds in code and in %% comments must not be looked up or reported.
    const std::string text =
        "![[Other note]] ![[memo.m4a]] ![[clip.mov]] ![[paper.pdf]] ![[bundle.zip]] ![[gone.png]] "
        "![[broken.png]] ![[memo.m4a]] ![[Plans.md]]\n"
        "`![[inline.png]]`\n```\n![[fenced.png]]\n```\n%% ![[hidden.png]] %%\n%%\n![[block.png]]\n%%\n";
    const auto package = make(text);
    // Listed in the order of first appearance; memo.m4a is embedded twice and listed once.
    EXPECT_EQ(package.leftOut, (std::vector<SharePackage::LeftOut>{{"Other note", Kind::note},
                                                                   {"memo.m4a", Kind::recording},
                                                                   {"clip.mov", Kind::video},
                                                                   {"paper.pdf", Kind::pdf},
                                                                   {"bundle.zip", Kind::file},
                                                                   {"gone.png", Kind::picture},
                                                                   {"broken.png", Kind::picture},
                                                                   {"Plans.md", Kind::note}}));
    EXPECT_EQ(package.markdown.substr(0, package.markdown.find('\n')),
              "![[Other note]] ![[memo.m4a]] ![[clip.mov]] ![[paper.pdf]] ![[bundle.zip]] ![[gone.png]] "
              "![[broken.png]] ![[memo.m4a]] ![[Plans.md]]");
    // Comments are cut from the text, inline ones and blocks alike, whereas the fenced code
    // checked below stays as it was.
    EXPECT_EQ(package.markdown.find("hidden"), std::string::npos);
    EXPECT_EQ(package.markdown.find("block.png"), std::string::npos);
    EXPECT_NE(package.markdown.find("```\n![[fenced.png]]\n```"), std::string::npos);
    EXPECT_TRUE(package.pictures.empty());
}

// The pictures p0 to p19 take the twenty places in reading order, and p20, the 21st, is reported
// as left out.
TEST_F(SharePackageTest, TwentyPicturesAtMostCardsIncluded) {
    std::string text;
    for (int n = 0; n < 21; ++n) {
        testing::writeFile(vault / "Attachments" / ("p" + std::to_string(n) + ".png"),
                           pictureBytes(8, 8, false, false));
        text += "![[p" + std::to_string(n) + ".png]]\n";
    }
    auto package = make(text);
    EXPECT_EQ(package.pictures.size(), 20u);
    EXPECT_EQ(package.leftOut, (std::vector<SharePackage::LeftOut>{{"p20.png", Kind::picture}}));
    // The note is object 1, so twenty pictures run from 2 to 21; rbegin() gives the highest
    // number.
    EXPECT_EQ(package.pictures.rbegin()->first, 21);

    // Cards: image before favicon, one object per address, none from a card left open.
    std::vector<std::string> fetched;
    const auto remote = [&](const std::string& url) -> std::optional<std::string> {
        fetched.push_back(url);
        return pictureBytes(16, 16, false, true);
    };
    // The first card opens with four backticks and closes with three, and still counts as closed.
    // The second names the same image again, in single quotes, and causes no second fetch. The
    // third has no closing fence, so open.jpg is not fetched.
    const std::string cards =
        "````richlink\nurl: \"https://example.com\"\nimage: \"https://example.com/i.jpg\"\n"
        "favicon: \"https://example.com/f.ico\"\n```\n"
        "```cardlink\nimage: 'https://example.com/i.jpg'\n```\n"
        "```richlink\nimage: \"https://example.com/open.jpg\"\n";
    package = make("![[p0.png]]\n" + cards, remote);
    EXPECT_EQ(fetched, (std::vector<std::string>{"https://example.com/i.jpg", "https://example.com/f.ico"}));
    // p0.png is object 2, so the card pictures get 3 and 4. The type comes from the fetched bytes,
    // JPEG here, even for the address that ends in .ico.
    EXPECT_EQ(package.manifest.remoteImages,
              (std::vector<SharePackage::RemoteImage>{{3, "https://example.com/i.jpg", "image/jpeg"},
                                                      {4, "https://example.com/f.ico", "image/jpeg"}}));
    // Card addresses stay in the text as written; the manifest's remoteImages link each address to
    // its object.
    EXPECT_EQ(package.markdown, "![[p0.png]]\n" + cards);
}

TEST_F(SharePackageTest, TheSharedTextHasALimitOfOneMebibyte) {
    const std::string limit(SharePackage::maxNoteBytes, 'x');
    EXPECT_EQ(make(limit).markdown.size(), SharePackage::maxNoteBytes);
    // The limit is inclusive: exactly maxNoteBytes passes, and one byte more throws.
    EXPECT_THROW(make(limit + "y"), SharePackage::Failure);
    // Front matter and comments do not count.
    EXPECT_NO_THROW(make("---\na: " + std::string(100, 'z') + "\n---\n" + limit));
    // An empty note is still a share of two objects, the manifest and an empty text.
    const auto empty = make("");
    EXPECT_EQ(empty.markdown, "");
    EXPECT_EQ(empty.objects().size(), 2u);
}

// A share is for others: front matter with CR LF or CR line ends stays home as with LF.
TEST_F(SharePackageTest, FrontMatterOfEveryLineEndStaysHome) {
    for (const std::string markdown :
         {"---\r\nsecret: s3cr3t\r\n---\r\nBody\r\n", "---\rsecret: s3cr3t\r---\rBody\r"}) {
        const auto package = make(markdown);
        EXPECT_EQ(package.markdown.find("s3cr3t"), std::string::npos) << package.markdown;
        // Starting with "Body" proves that the closing fence went together with its line end; a
        // leftover CR or LF would fail.
        EXPECT_TRUE(package.markdown.starts_with("Body")) << package.markdown;
    }
}

// One note with several properties in a block whose lines end in each line end alike: what the
// index reads from it as properties and tags (which the agent's filters search), the export and
// the share leave out, and what follows the block is the body of both.
TEST_F(SharePackageTest, FrontMatterIsHiddenWhereItIsReadWhateverEndsItsLines) {
    // The line ends are LF, CR LF, CR, U+0085 and U+2029, the last two as UTF-8 bytes. They end
    // the lines of the block alone; the body after it uses LF.
    for (const std::string_view end : {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA9"}) {
        // Copied into a string because a literal and a string_view cannot be joined with +.
        const std::string e(end);
        const std::string markdown =
            "---" + e + "tags: [fmtag]" + e + "status: fmval" + e + "---" + e + "# Heading\n\nBody text.\n";
        SCOPED_TRACE(::testing::PrintToString(markdown));
        const auto references = NoteReferences::of(markdown);
        // The list value [fmtag] is read as the plain value "fmtag", and for the key `tags` it
        // counts as a tag as well.
        EXPECT_EQ(references.properties, (std::vector<NoteProperty>{{"tags", "fmtag"}, {"status", "fmval"}}));
        EXPECT_EQ(references.tags, (std::vector<std::string>{"fmtag"}));

        const auto package = make(markdown);
        EXPECT_EQ(package.markdown.find("fmval"), std::string::npos) << package.markdown;
        EXPECT_TRUE(package.markdown.starts_with("# Heading")) << package.markdown;

        const NoteExport note("Note", markdown, [](std::string_view) { return std::nullopt; });
        const std::string html = note.html(false, {});
        EXPECT_EQ(html.find("fmval"), std::string::npos) << html;
        // A fence line taken for body text could be rendered as a horizontal rule, which this
        // catches.
        EXPECT_EQ(html.find("<hr"), std::string::npos) << html;
        EXPECT_NE(html.find("<h1>Heading</h1>\n<p>Body text.</p>"), std::string::npos) << html;
        EXPECT_EQ(note.markdown(), "# Note\n\n# Heading\n\nBody text.\n");
    }
}

TEST(SharePackageFields, CardFieldsAndLeftOutKinds) {
    // Keys are lowercased, and the value starts after the first colon, so "https:" stays whole.
    // Straight or curly quotes around a value go, even a lone opening one, but the doubled quote
    // in It''s is kept. The first `image` wins, and lines without a colon, a key or a value give
    // no entry.
    EXPECT_EQ(
        SharePackage::richLinkFields({"URL: \"https://a.example/x\"", "image: \u201chttps://b\u201d", "image: second",
                                      "title: 'It''s'", "no colon", "empty:", ": value", "desc: \"bad json"}),
        (std::map<std::string, std::string>{
            {"url", "https://a.example/x"}, {"image", "https://b"}, {"title", "It''s"}, {"desc", "bad json"}}));
    // The kind is judged by the name alone and without regard to case. No extension means a note,
    // an unknown one a plain file. Picture names give nullopt, as they may travel; they become
    // Kind::picture when they cannot be read or exceed the count.
    const std::pair<const char*, std::optional<Kind>> kinds[] = {
        {"photo.HEIC", std::nullopt}, {"a.png", std::nullopt},    {"Note", Kind::note},
        {"x.MD", Kind::note},         {"v.m4a", Kind::recording}, {"c.mp4", Kind::video},
        {"p.pdf", Kind::pdf},         {"z.zip", Kind::file},      {"odd.qqq", Kind::file},
    };
    for (const auto& [target, kind] : kinds) EXPECT_EQ(SharePackage::leftOutKind(target), kind) << target;
}

}  // namespace
}  // namespace tovu
