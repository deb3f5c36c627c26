/*
 * Rebuilds the demo model in memory, compares it byte for byte with the committed sample, then
 * checks that CCRPFile opens that sample.
 */
#include <gtest/gtest.h>

#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

TEST(DemoModel, CommittedFileIsWhatTheGeneratorMakes) {
  const auto committed = fixtures::ReadBytes(BRINDLE_SOURCE_DIR "/samples/demo.crp");
  EXPECT_EQ(committed, fixtures::BuildCrp(fixtures::DemoSpec()))
      << "run make_demo samples/demo.crp after changing the demo model";
  CCRPFile doc;
  EXPECT_TRUE(doc.OpenImage(committed)) << doc.LastError();
}
