#include <cstdio>

#include "cli/cli.h"
#include "cli/json_out.h"
#include "core/matrix.h"
#include "core/mdl_main.h"
#include "core/raw_data.h"
#include "core/vectors.h"

using json = nlohmann::ordered_json;

namespace {

json Vec4Json(const Vector4& v) { return json::array({FloatJson(v.X), FloatJson(v.Y), FloatJson(v.Z), FloatJson(v.W)}); }

json MatrixJson(const CMatrix& m) {
  json a = json::array();
  for (float f : m.Elements()) a.push_back(FloatJson(f));
  return a;
}

json PayloadJson(const CPayload& p) {
  if (auto* raw = dynamic_cast<const CRawData*>(&p)) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(raw->GetData()));
    return {{"type", "CRawData"},
            {"size", raw->Size()},
            {"crc32", crc},
            {"text", raw->Size() > 0 ? TextJson(raw->ToString()) : ""}};
  }
  if (auto* v4 = dynamic_cast<const CVector4*>(&p)) {
    json items = json::array();
    for (const Vector4& v : v4->Records()) items.push_back(Vec4Json(v));
    return {{"type", "CVector4"}, {"items", items}};
  }
  if (auto* v2 = dynamic_cast<const CVector2*>(&p)) {
    json items = json::array();
    for (const Vector2& v : v2->Records()) items.push_back(json::array({FloatJson(v.X), FloatJson(v.Y)}));
    return {{"type", "CVector2"}, {"items", items}};
  }
  if (auto* m = dynamic_cast<const CMatrix*>(&p)) return {{"type", "CMatrix"}, {"m", MatrixJson(*m)}};
  return {{"type", "unknown"}};
}

json EntryJson(const CEntry& e) {
  json j = {{"Id", TextJson(IdToText(e.Id))}, {"IdValue", e.Id},     {"Index", e.Index},
            {"flags", e.flags},               {"Length", e.Length}, {"Count", e.Count}};
  if (e.SubEntries) {
    json subs = json::array();
    for (const auto& s : *e.SubEntries) subs.push_back(EntryJson(*s));
    j["SubEntries"] = subs;
  }
  if (e.Data) j["Data"] = PayloadJson(*e.Data);
  return j;
}

}  // namespace

int RunDump(std::span<const std::string> args) {
  CCRPFile doc = LoadDocument(args[0]);
  json objects = json::array(), misc = json::array();
  for (const auto& e : doc.Objects) objects.push_back(EntryJson(*e));
  for (const auto& e : doc.Misc) misc.push_back(EntryJson(*e));
  const json out = {{"header",
                     {{"Id", TextJson(IdToText(doc.Header.Id))},
                      {"flags", doc.Header.flags},
                      {"ObjCount", doc.Header.ObjCount},
                      {"MiscCount", doc.Header.MiscCount},
                      {"Offs", doc.Header.Offs}}},
                    {"objects", objects},
                    {"misc", misc}};
  const std::string text = out.dump(1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kDone;
}
