/*
 * Turns the short object and level descriptions of the tests into fixture entries, builds a file
 * image from them and opens it as a document. ObjectEntry does the translation, and OpenObjects
 * and OpenDemo both end in OpenBuilt, which reports a refusal. IsolatePreviewSettings stands apart
 * and has to run before the code under test opens its settings.
 */
#include "views_support.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/version.h"

#include "fixtures/demo_model.h"

namespace views_test {

using fixtures::EntrySpec;
using fixtures::Id;

namespace {
// Packs the level into bits 0 to 3, the animation into bits 4 to 11 and the damage flag into bit
// 15. Level 1, animation 2, damaged gives 1 + 32 + 32768 = 32801. Larger levels and animations
// wrap, so level 17 gets the index of level 1.
int32_t DataIndex(int level, int anim, bool damaged) { return (level & 15) + (anim & 255) * 16 + (damaged ? 32768 : 0); }

std::vector<fixtures::V4> Filled(int n) {
  std::vector<fixtures::V4> v;
  for (int i = 0; i < n; ++i) v.push_back({static_cast<float>(i), 0, 0, 0});
  return v;
}
}  // namespace

// Offsets and lengths are in bytes: 16 for each vertex or normal, 8 for each texture coordinate.
// With first 2 and count 3, the first two rows hold 32 and 48, the third 16 and 24. Tests patch
// the rows by position, so their order matters. A count above 2047 no longer fits the 16-bit
// length.
fixtures::PartSpec TrianglePart(std::optional<std::vector<uint8_t>> tris, int first, int count) {
  fixtures::PartSpec p;
  p.info.push_back({0x1A, first * 16, static_cast<int16_t>(count * 16), 0, 0, 0});
  p.info.push_back({0, first * 16, static_cast<int16_t>(count * 16), 1, 0, 0});
  p.info.push_back({3, first * 8, static_cast<int16_t>(count * 8), 2, 0, 0});
  if (tris) {
    p.indexRows.push_back({0, 0x4976, 0});
    p.blobs.push_back(*tris);
  }
  return p;
}

EntrySpec ObjectEntry(const ObjectDesc& object) {
  std::vector<EntrySpec> subs;
  fixtures::BaseSpec base;
  base.geomIndex = object.geomIndex;
  base.typeIndex = object.typeIndex;
  base.animCount = object.animCount;
  // Each described level is listed here, even one that has no positions.
  for (const LevelDesc& l : object.levels) base.levels.push_back(l.number);
  subs.push_back(EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1));
  fixtures::Bytes name;
  name.text(object.name, object.name.size() + 1);
  subs.push_back(EntrySpec::Data(Id("Name"), name, static_cast<int32_t>(object.name.size() + 1)));
  for (const LevelDesc& l : object.levels) {
    const int L = l.number;
    for (size_t a = 0; a < l.vt.size(); ++a)
      subs.push_back(EntrySpec::Indexed(Id("vt"), DataIndex(L, static_cast<int>(a), false), fixtures::Vec4Bytes(l.vt[a]),
                                        static_cast<int32_t>(l.vt[a].size())));
    for (size_t a = 0; a < l.damaged.size(); ++a)
      if (!l.damaged[a].empty())
        subs.push_back(EntrySpec::Indexed(Id("vt"), DataIndex(L, static_cast<int>(a), true),
                                          fixtures::Vec4Bytes(l.damaged[a]), static_cast<int32_t>(l.damaged[a].size())));
    // A list given in full wins over the count, which only asks for filler.
    if (!l.normalList.empty())
      subs.push_back(EntrySpec::Indexed(Id("nm"), DataIndex(L, 0, false), fixtures::Vec4Bytes(l.normalList),
                                        static_cast<int32_t>(l.normalList.size())));
    else if (l.normals)
      subs.push_back(EntrySpec::Indexed(Id("nm"), DataIndex(L, 0, false), fixtures::Vec4Bytes(Filled(l.normals)), l.normals));
    if (!l.uvList.empty()) {
      subs.push_back(EntrySpec::Indexed(Id("uv"), DataIndex(L, 0, false), fixtures::Vec2Bytes(l.uvList),
                                        static_cast<int32_t>(l.uvList.size())));
    } else if (l.uvs) {
      std::vector<fixtures::V2> uv(static_cast<size_t>(l.uvs), fixtures::V2{0.5f, 0.5f});
      subs.push_back(EntrySpec::Indexed(Id("uv"), DataIndex(L, 0, false), fixtures::Vec2Bytes(uv), l.uvs));
    }
    if (l.dollarN)
      subs.push_back(EntrySpec::Indexed(Id("$n"), DataIndex(L, 0, false), fixtures::Vec4Bytes(Filled(l.dollarN)), l.dollarN));
    if (l.transform)
      subs.push_back(EntrySpec::Indexed(Id("tr"), DataIndex(L, 0, false), fixtures::MatrixBytes(fixtures::Identity()), 16));
    if (l.dz) subs.push_back(EntrySpec::Indexed(Id("dz"), DataIndex(L, 0, false), std::vector<uint8_t>(8, 1), 8));
    for (size_t n = 0; n < l.parts.size(); ++n) {
      const auto& p = l.parts[n];
      const int32_t blob = p.blobs.empty() ? 0 : static_cast<int32_t>(p.blobs[0].size());
      // The level sits above the low 12 bits, which hold the part number: level 1 with firstPart 1
      // starts at 4097. Part numbers must stay below 4096 or they run into the level.
      subs.push_back(EntrySpec::Indexed(Id("pr"), (L & 15) * 4096 + l.firstPart + static_cast<int32_t>(n),
                                        fixtures::PartBytes(p), blob));
    }
  }
  return EntrySpec::Container(fixtures::kObjectId, std::move(subs));
}

// The failure is recorded here with the document's own error, but the test function keeps running,
// so callers must check for null.
std::unique_ptr<CCRPFile> OpenBuilt(const fixtures::CrpSpec& model) {
  auto doc = std::make_unique<CCRPFile>();
  if (!doc->OpenImage(fixtures::BuildCrp(model))) {
    QTest::qFail(("the test document was refused: " + doc->LastError()).c_str(), __FILE__, __LINE__);
    return nullptr;
  }
  return doc;
}

std::unique_ptr<CCRPFile> OpenObjects(const std::vector<ObjectDesc>& objects) {
  fixtures::CrpSpec model;
  for (const ObjectDesc& o : objects) model.objects.push_back(ObjectEntry(o));
  return OpenBuilt(model);
}

void IsolatePreviewSettings() {
  QStandardPaths::setTestModeEnabled(true);
  // Static, so the folder lasts until the process ends and repeated calls share it. That is why
  // the Preview group is also removed each time.
  static QTemporaryDir dir;
  // Affects only settings objects created afterwards.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings(QSettings::UserScope, app::kTitle).remove("Preview");
}

std::unique_ptr<CCRPFile> OpenDemo() { return OpenBuilt(fixtures::DemoSpec()); }

std::vector<uint8_t> Image(CCRPFile& doc) { return doc.BuildImage(); }

}  // namespace views_test
