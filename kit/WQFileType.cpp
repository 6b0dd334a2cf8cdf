/*
 * Describes a file type by three linked values: a UTI, a MIME type and an extension. Each factory
 * takes one of the three and derives the other two through platform::FileType lookups. When a
 * lookup fails, a fixed fallback is used: "public.data" for the UTI, "application/octet-stream"
 * for the MIME type, "bin" for the extension.
 */
#include "kit/WQFileType.h"

#include "platform/foundation/FileType.h"

namespace tovak {

using platform::FileType;

WQFileType::WQFileType(std::string uti, std::string mimeType, std::string fileExtension)
    : uti_(std::move(uti)), mimeType_(std::move(mimeType)), fileExtension_(std::move(fileExtension)) {}

WQFileType WQFileType::fromUTI(std::string_view uti) {
    return WQFileType(std::string(uti), MIMETypeFromUTI(uti), FileExtensionFromUTI(uti));
}

// The extension is derived from the looked-up UTI, not from the MIME type. An unknown MIME type
// therefore gets the extension of "public.data", or "bin".
WQFileType WQFileType::fromMIMEType(std::string_view mimeType) {
    std::string uti = UTIFromMIMEType(mimeType);
    std::string extension = FileExtensionFromUTI(uti);
    return WQFileType(std::move(uti), std::string(mimeType), std::move(extension));
}

// The given extension is kept as it is, even when no UTI is known for it.
WQFileType WQFileType::fromFileExtension(std::string_view fileExtension) {
    return WQFileType(UTIFromFileExtension(fileExtension), MIMETypeFromFileExtension(fileExtension),
                      std::string(fileExtension));
}

WQFileType WQFileType::fromURL(const std::filesystem::path& fileURL) {
    // As the Mac reads a path extension: what follows the last dot of the last component,
    // where a leading dot alone (".profile") is no extension.
    const std::string name = fileURL.filename().string();
    const size_t dot = name.rfind('.');
    // For example, "archive.tar.gz" gives "gz", while ".profile" and "README" give an empty
    // extension.
    const std::string extension = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot + 1);
    return fromFileExtension(extension);
}

// This checks the stored UTI against the given one, so a type built from an unknown input conforms
// only as far as "public.data" does.
bool WQFileType::conformsTo(std::string_view uti) const { return FileType::conformsTo(uti_, uti); }

std::string WQFileType::MIMETypeFromUTI(std::string_view uti) {
    return FileType::preferredMIMEType(uti).value_or("application/octet-stream");
}

std::string WQFileType::MIMETypeFromFileExtension(std::string_view fileExtension) {
    auto uti = FileType::utiForExtension(fileExtension);
    // An unknown extension goes straight to the octet-stream fallback and is not looked up through
    // "public.data".
    if (!uti) return "application/octet-stream";
    return MIMETypeFromUTI(*uti);
}

std::string WQFileType::UTIFromFileExtension(std::string_view fileExtension) {
    return FileType::utiForExtension(fileExtension).value_or("public.data");
}

std::string WQFileType::UTIFromMIMEType(std::string_view mimeType) {
    return FileType::utiForMIMEType(mimeType).value_or("public.data");
}

std::string WQFileType::FileExtensionFromUTI(std::string_view uti) {
    return FileType::preferredExtension(uti).value_or("bin");
}

}  // namespace tovak
