// A plain document is grouped without touching the heap; the parser's tree
// is only built for the others.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "count_allocations.h"
#include "tovrel_xml.h"

namespace {

TEST(XmlAllocation, PlainDocumentsAllocateNothing) {
  using tovrel::test::allocations;
  for (const char* name : {"fim_2_60.xml", "fim_3_10.xml", "gg_4_00.xml"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(TOVREL_XML_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    char cmg[6], motor[7], version[5], program[5];
    int32_t errorCode, cog, age;
    // The first call builds the item index once for the process.
    ASSERT_EQ(TOVREL_XML(xml.c_str(), cmg, &errorCode, motor, &cog, &age, version, program), 0);
    const long before = allocations.load();
    EXPECT_EQ(TOVREL_XML(xml.c_str(), cmg, &errorCode, motor, &cog, &age, version, program), 0);
    EXPECT_EQ(allocations.load() - before, 0);
  }
}

}  // namespace
