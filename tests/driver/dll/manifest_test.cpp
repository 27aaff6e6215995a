/*
 * Parses the XML manifest that YUB_MANIFEST names and holds it against the driver's own tables:
 * the provider's GUID, then event by event the name, id, keyword mask and field sizes that
 * FindLogEvent gives. Events are matched by position, so their order in the manifest has to be the
 * order of the LogEvent values from 0.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>
#include <map>

#include "driver/core/log/log_event.h"
#include "driver/core/log/trace_provider.h"
#include "support/bits.h"

namespace yub {
namespace {

using Element = boost::property_tree::ptree;

std::string Attribute(const Element& element, const std::string& name) {
    return element.get<std::string>("<xmlattr>." + name);
}

// property_tree keeps a parent's own attributes as a child too, on which Attribute would throw, so
// this suits parents without attributes.
const Element& ChildWith(const Element& parent, const std::string& attribute, const std::string& value) {
    for (const auto& [tag, child] : parent) {
        if (Attribute(child, attribute) == value) {
            return child;
        }
    }
    throw std::out_of_range(value);
}

TEST(TraceManifest, DeclaresWhatTheDriverWrites) {
    Element manifest;
    read_xml(YUB_MANIFEST, manifest);
    const Element& provider = manifest.get_child("instrumentationManifest.instrumentation.events.provider");

    const auto& [data1, data2, data3, b] = kTraceProviderGuid;
    char guid[40];
    std::snprintf(guid, sizeof(guid), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", data1, data2, data3, b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    EXPECT_EQ(Attribute(provider, "guid"), guid);

    const std::map<std::string, uint8_t> sizeOf = {
        {"win:UInt32", 4}, {"win:UInt64", 8}, {"win:Pointer", sizeof(void*)}};
    uint32_t index = 0;
    for (const auto& [tag, event] : provider.get_child("events")) {
        const LogEventInfo* info = FindLogEvent(static_cast<LogEvent>(index++));
        ASSERT_TRUE(info);
        EXPECT_EQ(Attribute(event, "task"), info->name);
        EXPECT_EQ(std::stoi(Attribute(event, "value")), info->id);
        const Element& keyword = ChildWith(provider.get_child("keywords"), "name", Attribute(event, "keywords"));
        // Base 0 lets the mask be written in hexadecimal with its 0x.
        EXPECT_EQ(std::stoull(Attribute(keyword, "mask"), nullptr, 0), ToUnderlying(info->keyword));
        std::vector<uint8_t> sizes;
        for (const auto& [kind, field] :
             ChildWith(provider.get_child("templates"), "tid", Attribute(event, "template"))) {
            // A template's own attributes are a child here as well, and are skipped.
            if (kind == "data") {
                sizes.push_back(sizeOf.at(Attribute(field, "inType")));
            }
        }
        EXPECT_TRUE(std::ranges::equal(sizes, std::span(info->fieldSizes).first(info->FieldCount()))) << info->name;
    }
    // The index now counts the manifest's events, so an event that only the driver knows shows up
    // here.
    EXPECT_FALSE(FindLogEvent(static_cast<LogEvent>(index)));
}

}  // namespace
}  // namespace yub
