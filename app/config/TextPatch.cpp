/*
 * Turns lists of text patches into keyed archives and back. The archive's root is an array of
 * records of the class named TextPatch. unarchiveList reads the bytes, checks that the root is an
 * array and decodes each element with decode. archiveList encodes each patch and writes them as
 * one array. One bad element fails the whole list, so a caller never gets a partial list.
 */
#include "app/config/TextPatch.h"

namespace parlivo {

using platform::KeyedArchive;

std::optional<TextPatch> TextPatch::decode(const KeyedArchive::Object& coder) {
    // Both checks must hold: a non-record, or a record of another class, gives none even if it
    // carries the same four keys.
    if (coder.kind != KeyedArchive::Object::Kind::record || coder.className != className) return std::nullopt;
    TextPatch patch;
    std::string* fields[] = {&patch.id_, &patch.namePrefix_, &patch.before_, &patch.after_};
    const char* keys[] = {kId, kNamePrefix, kBefore, kAfter};
    // The two arrays pair by index, so field i is filled from key i; the first key that is missing
    // or not a string ends the decode, and the half-filled patch is dropped.
    for (size_t i = 0; i < 4; ++i) {
        const std::string* text = coder[keys[i]].asString();
        if (!text) return std::nullopt;
        *fields[i] = *text;
    }
    return patch;
}

KeyedArchive::Object TextPatch::encode() const {
    return KeyedArchive::Object::makeRecord(className, {{kId, KeyedArchive::Object::makeString(id_)},
                                                        {kNamePrefix, KeyedArchive::Object::makeString(namePrefix_)},
                                                        {kBefore, KeyedArchive::Object::makeString(before_)},
                                                        {kAfter, KeyedArchive::Object::makeString(after_)}});
}

TextPatch TextPatch::make(std::string id, std::string namePrefix, std::string before, std::string after) {
    TextPatch patch;
    patch.id_ = std::move(id);
    patch.namePrefix_ = std::move(namePrefix);
    patch.before_ = std::move(before);
    patch.after_ = std::move(after);
    return patch;
}

platform::Expected<std::vector<TextPatch>> TextPatch::unarchiveList(std::span<const uint8_t> bytes) {
    KeyedArchive::ReadOptions options;
    // Besides the records named below, only arrays and strings may appear; when read fails, its
    // error is passed on unchanged.
    options.allowedClasses = {"NSArray", "NSMutableArray", "NSString", "NSMutableString"};
    options.classNames = {{className, className}};
    auto root = KeyedArchive::read(bytes, options);
    if (!root) return platform::failure(root.error());
    // A readable archive whose root is a single record or string still fails here.
    if (root->kind != KeyedArchive::Object::Kind::array)
        return platform::failure(TextPatchErrorDomain, 0, "the archive's root is not an array");
    std::vector<TextPatch> patches;
    patches.reserve(root->elements.size());
    for (const auto& element : root->elements) {
        auto patch = decode(element);
        // Both failures of this domain use code 0, so a caller tells them apart only by the
        // message.
        if (!patch) return platform::failure(TextPatchErrorDomain, 0, "an element is not a complete TextPatch record");
        patches.push_back(std::move(*patch));
    }
    return patches;
}

// An empty list gives an archive of an empty array, which unarchiveList turns back into an empty
// vector.
std::vector<uint8_t> TextPatch::archiveList(const std::vector<TextPatch>& patches) {
    std::vector<KeyedArchive::Object> elements;
    elements.reserve(patches.size());
    for (const auto& patch : patches) elements.push_back(patch.encode());
    return KeyedArchive::write(KeyedArchive::Object::makeArray(std::move(elements)));
}

}  // namespace parlivo
