// File types: UTI <-> MIME type <-> extension, parents and conformance, the fallbacks, and the
// consistency of the type table itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kit/WQFileType.h"
#include "platform/foundation/FileType.h"

using tovak::WQFileType;

// Each extension is looked up case-insensitively, but it is stored as given, so "JPEG" stays upper
// case. Every type found must conform to itself and to the roots public.data and public.item.
// Image and movie never hold together here, and audio, text and pdf are neither.
TEST(WQFileType, ExtensionsGiveTheirTypes) {
    struct Case {
        const char* extension;
        const char* uti;
        const char* mime;
        bool image, movie;
    } cases[] = {
        {"jpg", "public.jpeg", "image/jpeg", true, false},
        {"JPEG", "public.jpeg", "image/jpeg", true, false},
        {"png", "public.png", "image/png", true, false},
        {"heic", "public.heic", "image/heic", true, false},
        {"heif", "public.heif", "image/heif", true, false},
        {"webp", "org.webmproject.webp", "image/webp", true, false},
        {"gif", "com.compuserve.gif", "image/gif", true, false},
        {"mov", "com.apple.quicktime-movie", "video/quicktime", false, true},
        {"mp4", "public.mpeg-4", "video/mp4", false, true},
        {"m4v", "com.apple.m4v-video", "video/x-m4v", false, true},
        {"webm", "org.webmproject.webm", "video/webm", false, true},
        {"m4a", "com.apple.m4a-audio", "audio/mp4", false, false},
        {"mp3", "public.mp3", "audio/mpeg", false, false},
        {"ogg", "org.xiph.ogg-audio", "audio/ogg", false, false},
        {"pdf", "com.adobe.pdf", "application/pdf", false, false},
        {"txt", "public.plain-text", "text/plain", false, false},
        {"vcf", "public.vcard", "text/vcard", false, false},
    };
    for (const auto& c : cases) {
        const auto type = WQFileType::fromFileExtension(c.extension);
        EXPECT_EQ(type.UTI(), c.uti) << c.extension;
        EXPECT_EQ(type.MIMEType(), c.mime) << c.extension;
        // FileExtension returns the extension in whatever case the caller used.
        EXPECT_EQ(type.FileExtension(), c.extension) << "kept unchanged";
        EXPECT_EQ(type.isImage(), c.image) << c.extension;
        EXPECT_EQ(type.isMovie(), c.movie) << c.extension;
        EXPECT_TRUE(type.conformsTo(type.UTI())) << c.extension;
        EXPECT_TRUE(type.conformsTo("public.data")) << c.extension;
        EXPECT_TRUE(type.conformsTo("public.item")) << c.extension;
    }
}

// Lookup by MIME type ignores case and any parameters after a semicolon, and aliases such as
// image/jpg reach the same UTI. The MIME text itself is kept verbatim. A well-formed but unknown
// type gets a "dyn.mime." identifier built from its type and subtype. Text that is not
// type/subtype, including the empty string and a bare slash, falls back to public.data, and both
// give the extension "bin".
TEST(WQFileType, MimeTypesGiveTheirTypeButStayAsGiven) {
    struct Case {
        const char* mime;
        const char* uti;
        const char* extension;
    } cases[] = {
        {"image/jpeg", "public.jpeg", "jpeg"},
        {"image/jpg", "public.jpeg", "jpeg"},  // an alias: the preferred extension follows the UTI
        {"IMAGE/PNG", "public.png", "png"},
        {"audio/ogg; codecs=opus", "org.xiph.ogg-audio", "ogg"},
        {"audio/x-m4a", "com.apple.m4a-audio", "m4a"},
        {"video/quicktime", "com.apple.quicktime-movie", "mov"},
        {"application/pdf", "com.adobe.pdf", "pdf"},
        {"application/x-parlivo-unknown", "dyn.mime.application.x-parlivo-unknown", "bin"},
        {"not a mime type", "public.data", "bin"},
        {"", "public.data", "bin"},
        {"/", "public.data", "bin"},
    };
    for (const auto& c : cases) {
        const auto type = WQFileType::fromMIMEType(c.mime);
        EXPECT_EQ(type.UTI(), c.uti) << c.mime;
        EXPECT_EQ(type.MIMEType(), c.mime) << "kept unchanged";
        EXPECT_EQ(type.FileExtension(), c.extension) << c.mime;
    }
}

// The preferred MIME type and extension come from the UTI's table entry. Abstract types such as
// public.data and public.image, unknown identifiers and the empty string have no tags, so they
// fall back to application/octet-stream and "bin". The instance getters and the static FromUTI
// helpers must agree in every case.
TEST(WQFileType, UTIsGiveTheirPreferredTagsOrTheFallbacks) {
    struct Case {
        const char* uti;
        const char* mime;
        const char* extension;
    } cases[] = {
        {"public.jpeg", "image/jpeg", "jpeg"},
        {"public.heic", "image/heic", "heic"},
        {"com.apple.m4a-audio", "audio/mp4", "m4a"},
        {"public.data", "application/octet-stream", "bin"},
        {"public.image", "application/octet-stream", "bin"},
        {"com.example.unknown", "application/octet-stream", "bin"},
        {"", "application/octet-stream", "bin"},
    };
    for (const auto& c : cases) {
        const auto type = WQFileType::fromUTI(c.uti);
        // The UTI is kept exactly as given, even when it is empty or unknown.
        EXPECT_EQ(type.UTI(), c.uti);
        EXPECT_EQ(type.MIMEType(), c.mime) << c.uti;
        EXPECT_EQ(type.FileExtension(), c.extension) << c.uti;
        EXPECT_EQ(WQFileType::MIMETypeFromUTI(c.uti), c.mime);
        EXPECT_EQ(WQFileType::FileExtensionFromUTI(c.uti), c.extension);
    }
}

// An extension that both the table and the system database lack becomes "dyn.ext." plus the
// extension. Its MIME type falls back, yet it still conforms to public.data. Going back from such
// an identifier does not recover the extension: FileExtensionFromUTI gives "bin".
TEST(WQFileType, UnknownExtensionGetsADynamicTypeAndKeepsItself) {
    const auto type = WQFileType::fromFileExtension("zzparlivo");
    EXPECT_EQ(type.UTI(), "dyn.ext.zzparlivo");
    EXPECT_EQ(type.MIMEType(), "application/octet-stream");
    EXPECT_EQ(type.FileExtension(), "zzparlivo");
    EXPECT_TRUE(type.conformsTo(type.UTI()));
    EXPECT_TRUE(type.conformsTo("public.data"));
    EXPECT_FALSE(type.isImage());
    EXPECT_EQ(WQFileType::FileExtensionFromUTI(type.UTI()), "bin");

    // Odd characters cannot make the identifier ambiguous or leave its form.
    EXPECT_EQ(WQFileType::UTIFromFileExtension("a.b c"), "dyn.ext.a_2eb_20c");
    // The dot and space above are escaped as an underscore plus their two hex digits ("." is 2e,
    // space is 20). A slash is not escaped; the extension is refused and gives public.data. An
    // empty extension has no type either.
    EXPECT_EQ(WQFileType::UTIFromFileExtension("a/b"), "public.data");
    EXPECT_EQ(WQFileType::UTIFromFileExtension(""), "public.data");
    EXPECT_EQ(WQFileType::MIMETypeFromFileExtension(""), "application/octet-stream");
}

// Runs only where the system database knows the extension, and is skipped rather than failed when
// the lookup still yields a "dyn.ext." identifier. A MIME type found there gives a "dyn.mime."
// identifier. Its "image" top-level type makes isImage true, though no extension is recorded for
// the identifier.
TEST(WQFileType, SharedMimeInfoAnswersForExtensionsTheTableLacks) {
    // "xcf" (GIMP) is in shared-mime-info, not in our table: its MIME type comes through, and
    // its top-level type decides conformance.
    const std::string uti = WQFileType::UTIFromFileExtension("xcf");
    // The skip is decided from the UTI itself, so a database without this entry is not reported as
    // an error.
    if (uti.starts_with("dyn.ext.")) GTEST_SKIP() << "shared-mime-info does not know xcf here";
    EXPECT_EQ(uti, "dyn.mime.image.x-xcf");
    EXPECT_EQ(WQFileType::MIMETypeFromFileExtension("xcf"), "image/x-xcf");
    EXPECT_TRUE(WQFileType::fromFileExtension("xcf").isImage());
    EXPECT_EQ(WQFileType::FileExtensionFromUTI(uti), "bin");
}

// fromURL takes only the text after the last dot of the last path component, so "archive.tar.gz"
// gives "gz" and a dot in a folder name is ignored. A name that only starts with a dot, as in
// ".profile", has no extension. No extension means public.data.
TEST(WQFileType, FromURLReadsThePathExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* uti;
    } cases[] = {
        {"/tmp/a/photo.HEIC", "HEIC", "public.heic"},
        {"/tmp/a/archive.tar.gz", "gz", "org.gnu.gnu-zip-archive"},
        {"/tmp/a/README", "", "public.data"},
        {"/tmp/a/.profile", "", "public.data"},
        {"/tmp/a.d/file", "", "public.data"},
    };
    for (const auto& c : cases) {
        const auto type = WQFileType::fromURL(c.path);
        // The extension keeps its case ("HEIC"), while the UTI lookup ignores case.
        EXPECT_EQ(type.FileExtension(), c.extension) << c.path;
        EXPECT_EQ(type.UTI(), c.uti) << c.path;
    }
}

// A type conforms to its ancestors through the table's parents, but an ancestor never conforms to
// its child; heic and heif are siblings under public.heif-standard. UTIs compare
// case-insensitively. A "dyn.mime." identifier conforms by its top-level MIME type, so video
// reaches public.movie and application does not reach public.image. An unknown identifier conforms
// only to itself, not even to public.data.
TEST(WQFileType, ConformanceFollowsTheHierarchy) {
    struct Case {
        const char* uti;
        const char* parent;
        bool conforms;
    } cases[] = {
        {"public.heic", "public.heif-standard", true},
        {"public.heic", "public.heif", false},  // siblings, as the callers expect
        {"public.heif", "public.heic", false},
        {"public.jpeg", "public.content", true},
        {"public.image", "public.jpeg", false},
        {"com.apple.quicktime-movie", "public.audiovisual-content", true},
        {"public.video", "public.movie", true},
        {"public.mp3", "public.movie", false},
        {"PUBLIC.JPEG", "public.image", true},
        {"dyn.mime.video.x-parlivo", "public.movie", true},
        {"dyn.mime.application.x-parlivo", "public.image", false},
        {"com.example.unknown", "com.example.unknown", true},
        {"com.example.unknown", "public.data", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WQFileType::fromUTI(c.uti).conformsTo(c.parent), c.conforms) << c.uti << " -> " << c.parent;
}

// Checks the table itself. No UTI appears twice, each extension and MIME type belongs to one entry
// only, each parent names an entry, and every entry but the root public.item reaches public.item.
// Finally, every tag must look up to the entry that lists it.
TEST(FileTypeTable, IsConsistent) {
    std::set<std::string> utis;
    std::map<std::string, std::string> extensionOwner, mimeOwner;
    for (const auto& entry : platform::FileType::table()) {
        EXPECT_TRUE(utis.insert(std::string(entry.uti)).second) << "duplicate " << entry.uti;
        for (auto extension : entry.extensions) {
            // emplace keeps the first owner, so on a clash it->second names the entry that claimed
            // the tag first.
            auto [it, fresh] = extensionOwner.emplace(extension, entry.uti);
            EXPECT_TRUE(fresh) << extension << " in " << it->second << " and " << entry.uti;
        }
        for (auto mime : entry.mimeTypes) {
            auto [it, fresh] = mimeOwner.emplace(mime, entry.uti);
            EXPECT_TRUE(fresh) << mime << " in " << it->second << " and " << entry.uti;
        }
    }
    // A second pass is needed because a parent may appear later in the table than its child, so
    // the full set of UTIs must be known first.
    for (const auto& entry : platform::FileType::table()) {
        for (auto parent : entry.parents) EXPECT_TRUE(utis.contains(std::string(parent))) << entry.uti << " -> " << parent;
        if (entry.uti != "public.item") {
            EXPECT_TRUE(platform::FileType::conformsTo(entry.uti, "public.item")) << entry.uti;
        }
        // Every tag leads back to its own type.
        for (auto extension : entry.extensions) EXPECT_EQ(WQFileType::UTIFromFileExtension(extension), entry.uti);
        for (auto mime : entry.mimeTypes) EXPECT_EQ(WQFileType::UTIFromMIMEType(mime), entry.uti);
    }
}
