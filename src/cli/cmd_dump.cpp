/*
 * Prints a whole loaded document as one JSON text on stdout. RunDump walks the object and misc
 * lists, EntryJson calls itself for sub-entries, and PayloadJson picks a layout by the payload's
 * run-time type. Floats, byte blobs and single-byte texts go through FloatJson, HexText and
 * TextJson, because JSON has no form of its own for NaN, raw bytes or text that is not UTF-8.
 * ordered_json keeps the keys in the order they are listed here, so moving a line moves a key in
 * the output.
 */
#include <cstdio>

#include "cli/cli.h"
#include "cli/cli_texture.h"
#include "cli/json_out.h"
#include "core/matrix.h"
#include "core/mdl_main.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/material.h"
#include "records/part.h"

using json = nlohmann::ordered_json;

namespace {

// The order X, Y, Z, W is part of the output, since the array carries no names for its four
// numbers.
json Vec4Json(const Vector4& v) { return json::array({FloatJson(v.X), FloatJson(v.Y), FloatJson(v.Z), FloatJson(v.W)}); }

// One flat array in the order Elements() gives, with no nesting by row.
json MatrixJson(const CMatrix& m) {
  json a = json::array();
  for (float f : m.Elements()) a.push_back(FloatJson(f));
  return a;
}

// The two arrays are built first and then placed under their keys, because a list of variable
// length cannot be written inside the braces below.
json BaseJson(const CBase& b) {
  json floats = json::array(), masks = json::array();
  // The loop runs from 0 to 11 whatever FloatsFlags holds, so a reader finds 12 numbers for each
  // CBase.
  for (int32_t i = 0; i < 12; ++i) floats.push_back(FloatJson(b.Floats(i)));
  for (const auto& m : b.LevelMasks) masks.push_back(HexText(m->GetData()));
  return {{"type", "CBase"},       {"flags", b.flags},         {"UnkInt1", b.UnkInt1},     {"UnkInt2", b.UnkInt2},
          {"LevelCount", b.LevelCount}, {"FloatsFlags", b.FloatsFlags}, {"GeomIndex", b.GeomIndex},
          {"TypeIndex", b.TypeIndex}, {"UnkShort1", b.UnkShort1}, {"UnkShort2", b.UnkShort2},
          {"UnkShort3", b.UnkShort3}, {"AnimCount", b.AnimCount}, {"UnkByte1", b.UnkByte1},
          {"LevelIndex", b.LevelIndex}, {"UnkByte2", b.UnkByte2}, {"UnkInt3", b.UnkInt3},
          {"UnkType1", b.UnkType1},   {"UnkType2", b.UnkType2},   {"UnkType3", b.UnkType3},
          {"UnkType4", b.UnkType4},   {"Floats", floats},         {"LevelMasks", masks}};
}

// CountInfo and CountIndex are the part's own fields, while the arrays are filled from the lists,
// so the dump shows both and does not make them agree.
json PartJson(const CPart& p) {
  json info = json::array(), rows = json::array(), data = json::array();
  for (const auto& r : p.InfoRows)
    info.push_back({{"UnkInt1", r->UnkInt1}, {"Offs", r->Offs}, {"Length", r->Length}, {"Id", r->Id},
                    {"Level", r->Level}, {"IndexRowRef", r->IndexRowRef}});
  for (const auto& r : p.IndexRows) rows.push_back({{"Index", r->Index}, {"Id", r->Id}, {"Offset", r->Offset}});
  for (const auto& d : p.IndexData) data.push_back(HexText(d->GetData()));
  return {{"type", "CPart"},
          {"FillMode", p.FillMode},
          {"UnkShort1", p.UnkShort1},
          {"MaterialIndex", p.MaterialIndex},
          {"UnkShort2", p.UnkShort2},
          {"BoundSphereX", FloatJson(p.BoundSphereX)},
          {"BoundSphereY", FloatJson(p.BoundSphereY)},
          {"BoundSphereZ", FloatJson(p.BoundSphereZ)},
          {"BoundSphereR", FloatJson(p.BoundSphereR)},
          {"UnkType1", p.UnkType1},
          {"UnkType2", p.UnkType2},
          {"UnkType3", p.UnkType3},
          {"UnkType4", p.UnkType4},
          {"CountInfo", p.CountInfo},
          {"CountIndex", p.CountIndex},
          {"InfoRows", info},
          {"IndexRows", rows},
          {"IndexData", data}};
}

// The first cast that succeeds decides the layout, so a type derived from one tested here has to
// be tested before its base. A payload that matches none gives {"type": "unknown"} and the dump
// goes on.
json PayloadJson(const CPayload& p) {
  if (auto* b = dynamic_cast<const CBase*>(&p)) return BaseJson(*b);
  if (auto* part = dynamic_cast<const CPart*>(&p)) return PartJson(*part);
  if (auto* m = dynamic_cast<const CMaterial*>(&p))
    return {{"type", "CMaterial"},           {"UnkSet1", HexText(m->UnkSet1->GetData())},
            {"Name", TextJson(m->Name)},     {"UnkSet2", HexText(m->UnkSet2->GetData())},
            {"TPGIndex", m->TPGIndex},       {"UnkSet3", HexText(m->UnkSet3->GetData())}};
  if (auto* e = dynamic_cast<const CEffect*>(&p))
    return {{"type", "CEffect"},          {"Unk1", e->Unk1},         {"Unk2", e->Unk2},
            {"Transform", MatrixJson(*e->Transform)}, {"GlowColor", e->GlowColor}, {"SrcColor", e->SrcColor},
            {"Mirror", e->Mirror},        {"Info", e->Info}};
  if (auto* bp = dynamic_cast<const CBoundPoint*>(&p)) {
    json items = json::array();
    for (const Vector4& v : bp->Points()) items.push_back(Vec4Json(v));
    return {{"type", "CBoundPoint"}, {"Unk1", bp->Unk1}, {"Unk2", bp->Unk2}, {"items", items}};
  }
  if (auto* raw = dynamic_cast<const CRawData*>(&p)) {
    // Eight hex digits and the closing NUL: %08x pads with zeros, so a sum of 0x1a2b comes out as
    // 00001a2b.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(raw->GetData()));
    // Raw bytes are not dumped in full: size and checksum are enough to tell two blobs apart. An
    // empty payload gets an empty text without a call to ToString.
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

// SubEntries, Data and Texture appear as keys just where the entry has them, so a reader must test
// for them. The recursion goes as deep as the entries are nested.
json EntryJson(const CEntry& e) {
  // The Id is given twice, as readable text and as the number itself, so that it can be compared
  // exactly.
  json j = {{"Id", TextJson(IdToText(e.Id))}, {"IdValue", e.Id},     {"Index", e.Index},
            {"flags", e.flags},               {"Length", e.Length}, {"Count", e.Count}};
  if (e.SubEntries) {
    json subs = json::array();
    for (const auto& s : *e.SubEntries) subs.push_back(EntryJson(*s));
    j["SubEntries"] = subs;
  }
  if (e.Data) j["Data"] = PayloadJson(*e.Data);
  // A texture gets its image list beside the raw summary under Data. TextureJson turns a
  // BrindleError from parsing into an "error" key, so one unreadable texture does not end the
  // dump.
  if (auto* raw = e.DataAs<CRawData>(); raw && e.Id == ids::kTexture) j["Texture"] = TextureJson(raw->GetData());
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
  // The text is complete before the first byte is written, so an exception while building it
  // leaves stdout empty. dump throws on strings that are not valid UTF-8, which is why the
  // document's texts pass through TextJson first.
  const std::string text = out.dump(1) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kDone;
}
