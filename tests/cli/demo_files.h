#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/temp_dir.h"

// A folder with the demo model in it as demo.crp. The demo model: objects
// body (1, levels 0 1 2), headlight (2, no levels), spoiler (3, levels 0 2);
// misc 1-4 materials, 5-6 textures, 7 render method, 8 other.
struct DemoFiles {
  fixtures::TempDir dir;
  std::string demo = dir.Path("demo.crp");
  std::vector<uint8_t> image = fixtures::BuildCrp(fixtures::DemoSpec());
  DemoFiles() { fixtures::WriteBytes(demo, image); }

  CCRPFile Doc() const {
    CCRPFile doc;
    EXPECT_TRUE(doc.OpenImage(image));
    return doc;
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = dir.Path(name);
    fixtures::WriteBytes(path, bytes);
    return path;
  }
};

// The text's lines, each without its line end.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}
