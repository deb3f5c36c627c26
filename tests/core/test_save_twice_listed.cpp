#include <gtest/gtest.h>

#include "common/errors.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

// An entry listed twice in an object is refused by the save, and the file on
// the disk stays as it was: it once made the save write zeros until the disk
// was full.
TEST(SaveLayout, AnEntryListedTwiceIsRefused) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("model.crp");
  const std::vector<uint8_t> image = fixtures::BuildCrp(fixtures::DemoSpec());
  fixtures::WriteBytes(path, image);
  CCRPFile doc;
  ASSERT_TRUE(doc.OpenImage(image));
  CEntry& body = *doc.Objects.Item(1);
  body.SubEntries->Add(body.SubEntries->Item(2));
  ++body.Count;
  EXPECT_THROW(doc.BuildImage(), LayoutError);
  EXPECT_THROW(doc.WriteFile(path), LayoutError);
  EXPECT_EQ(fixtures::ReadBytes(path), image);
}
