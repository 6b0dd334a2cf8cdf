/*
 * Converts between JSON text and PropertyList values through json-glib. parseJSON loads the text
 * with a JsonParser and turns the node tree into property lists by recursing in fromNode. toJSON
 * goes the other way: toNode builds a JsonNode tree, generate prints it with a JsonGenerator, and
 * toJSON then frees the tree. JSON integers come back as 64-bit integers and other numbers as
 * reals.
 */
#include "tests/support/standin/Json.h"

#include <json-glib/json-glib.h>

#include <memory>

namespace testsupport {

namespace {

using platform::PropertyList;

// Recurses over the node tree without freeing anything, because the parser owns every node. Value
// types it does not handle, and node types not listed, become a null PropertyList.
PropertyList fromNode(JsonNode* node) {
    switch (json_node_get_node_type(node)) {
    case JSON_NODE_NULL:
        return PropertyList();
    case JSON_NODE_ARRAY: {
        PropertyList list = PropertyList::array();
        JsonArray* array = json_node_get_array(node);
        // Elements are appended in array order, so index i of the JSON array is index i of the
        // list.
        for (guint i = 0; i < json_array_get_length(array); ++i) list.append(fromNode(json_array_get_element(array, i)));
        return list;
    }
    case JSON_NODE_OBJECT: {
        PropertyList dictionary = PropertyList::dictionary();
        JsonObject* object = json_node_get_object(node);
        JsonObjectIter iter;
        const char* name;
        JsonNode* member;
        json_object_iter_init(&iter, object);
        while (json_object_iter_next(&iter, &name, &member)) dictionary.set(name, fromNode(member));
        return dictionary;
    }
    case JSON_NODE_VALUE:
        switch (json_node_get_value_type(node)) {
        case G_TYPE_BOOLEAN:
            return PropertyList(bool(json_node_get_boolean(node)));
        case G_TYPE_INT64:
            // json-glib stores every JSON integer as gint64, so no range is lost here.
            return PropertyList(int64_t(json_node_get_int(node)));
        case G_TYPE_DOUBLE:
            return PropertyList(json_node_get_double(node));
        case G_TYPE_STRING:
            return PropertyList(std::string(json_node_get_string(node)));
        default:
            return PropertyList();
        }
    }
    return PropertyList();
}

// Returns a new node holding one reference, which the caller owns. Child nodes are handed to their
// array or object and are never freed here.
JsonNode* toNode(const PropertyList& value) {
    JsonNode* node = nullptr;
    switch (value.type()) {
    case PropertyList::Type::boolean:
        node = json_node_init_boolean(json_node_alloc(), *value.asBool());
        break;
    case PropertyList::Type::integer:
        node = json_node_init_int(json_node_alloc(), *value.asInt());
        break;
    case PropertyList::Type::real:
        node = json_node_init_double(json_node_alloc(), *value.asReal());
        break;
    case PropertyList::Type::string:
        node = json_node_init_string(json_node_alloc(), value.asString()->c_str());
        break;
    case PropertyList::Type::array: {
        JsonArray* array = json_array_new();
        // json_array_add_element takes ownership of each child node built by the recursive toNode
        // call.
        for (const auto& element : *value.asArray()) json_array_add_element(array, toNode(element));
        node = json_node_init_array(json_node_alloc(), array);
        // The new node holds its own reference to the array, so the local reference is dropped and
        // the node becomes the array's only owner.
        json_array_unref(array);
        break;
    }
    case PropertyList::Type::dictionary: {
        JsonObject* object = json_object_new();
        for (const auto& [key, element] : *value.asDictionary()) json_object_set_member(object, key.c_str(), toNode(element));
        node = json_node_init_object(json_node_alloc(), object);
        json_object_unref(object);
        break;
    }
    // Types with no JSON case here, including null, become a JSON null.
    default:
        node = json_node_init_null(json_node_alloc());
        break;
    }
    return node;
}

std::string generate(JsonNode* node) {
    // The unique_ptr unrefs the generator on every return path.
    std::unique_ptr<JsonGenerator, decltype(&g_object_unref)> generator(json_generator_new(), &g_object_unref);
    json_generator_set_root(generator.get(), node);
    gchar* text = json_generator_to_data(generator.get(), nullptr);
    // When json-glib gives back no text, the result is the literal text null.
    std::string result(text ? text : "null");
    g_free(text);
    return result;
}

}  // namespace

std::optional<PropertyList> parseJSON(std::string_view text, std::string* error) {
    std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), &g_object_unref);
    GError* failure = nullptr;
    if (!json_parser_load_from_data(parser.get(), text.data(), gssize(text.size()), &failure)) {
        // The message is copied into `error` before g_clear_error frees it. `error` may be null,
        // in which case the reason is dropped.
        if (error) *error = failure ? failure->message : "not JSON";
        g_clear_error(&failure);
        return std::nullopt;
    }
    JsonNode* root = json_parser_get_root(parser.get());
    // Input that parses but has no root gives a null value, not a failure.
    return root ? fromNode(root) : PropertyList();
}

std::string toJSON(const PropertyList& value) {
    JsonNode* node = toNode(value);
    std::string text = generate(node);
    // generate only borrows the node, so the tree built by toNode is freed here.
    json_node_unref(node);
    return text;
}

std::string jsonString(std::string_view text) {
    // The generator escapes the text, so a"b comes out as "a\"b", quotes included.
    return toJSON(PropertyList(std::string(text)));
}

}  // namespace testsupport
