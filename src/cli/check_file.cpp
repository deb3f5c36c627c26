#include "cli/check_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "cli/json_out.h"
#include "cli/sha256.h"
#include "core/matrix.h"
#include "core/mdl_main.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "exchange/level_rules.h"
#include "exchange/mesh_exchange.h"
#include "platform/expand10fb.h"
#include "platform/file_io.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/material.h"
#include "records/part.h"
#include "texture/fsh.h"

using json = nlohmann::ordered_json;

namespace {

// A step that found the file not as it should be.
struct StepFailure {
  std::string reason;
};

// The words the program's own messages quote, which a report may keep.
constexpr std::string_view kOwnWords[] = {"Car ", "Trak", "!pal", "sf", "SHPI", "Not valid Crp file!"};

// A reason as the report holds it: the path as "the file", and whatever a
// message quotes (a node's, a material's or an image's name) as "…", unless it
// is one of the program's own words.
std::string ForReport(std::string text, const std::string& path) {
  // Only where the path stands as a path, as messages give it ("cannot open
  // PATH: ..."): after the start or a blank and before a colon; the same
  // letters inside a word or a name are left as they are.
  if (!path.empty())
    for (size_t at = text.find(path); at != std::string::npos;) {
      const size_t end = at + path.size();
      if ((at == 0 || text[at - 1] == ' ') && end < text.size() && text[end] == ':') {
        text.replace(at, path.size(), "the file");
        at = text.find(path, at + 8);
      } else {
        at = text.find(path, at + 1);
      }
    }
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('"', at);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    const std::string_view quoted(text.data() + open + 1, close - open - 1);
    const bool own = std::find(std::begin(kOwnWords), std::end(kOwnWords), quoted) != std::end(kOwnWords);
    out += text.substr(at, open + 1 - at) + (own ? std::string(quoted) : "…") + "\"";
    at = close + 1;
  }
  return out;
}

// An Id as the dump shows it.
std::string IdLabel(int32_t id) { return TextJson(IdToText(id)); }

std::string HeaderKind(std::span<const uint8_t> first) {
  if (IsCompressedImage(first)) return "10 FB";
  if (first.size() >= 4) {
    int32_t id = 0;
    std::memcpy(&id, first.data(), 4);
    if (id == ids::kCar || id == ids::kTrak) return IdLabel(id);
  }
  return "other";
}

// The payload's class, by the name the dump gives it.
std::string PayloadKind(const CPayload& p) {
  if (dynamic_cast<const CBase*>(&p)) return "CBase";
  if (dynamic_cast<const CPart*>(&p)) return "CPart";
  if (dynamic_cast<const CMaterial*>(&p)) return "CMaterial";
  if (dynamic_cast<const CEffect*>(&p)) return "CEffect";
  if (dynamic_cast<const CBoundPoint*>(&p)) return "CBoundPoint";
  if (dynamic_cast<const CRawData*>(&p)) return "CRawData";
  if (dynamic_cast<const CVector4*>(&p)) return "CVector4";
  if (dynamic_cast<const CVector2*>(&p)) return "CVector2";
  if (dynamic_cast<const CMatrix*>(&p)) return "CMatrix";
  return "unknown";
}

// How many entries of each Id the file holds, and the record lengths of each payload kind.
struct EntryCensus {
  std::map<std::string, uint64_t> ids;
  struct Lengths {
    uint64_t count = 0, total = 0;
    int64_t least = 0, most = 0;
  };
  std::map<std::string, Lengths> payloads;

  void Add(const CEntry& e) {
    ++ids[IdLabel(e.Id)];
    if (e.SubEntries)
      for (const auto& s : *e.SubEntries) Add(*s);
    if (!e.Data) return;
    Lengths& l = payloads[PayloadKind(*e.Data)];
    l.least = l.count ? std::min<int64_t>(l.least, e.Length) : e.Length;
    l.most = l.count ? std::max<int64_t>(l.most, e.Length) : e.Length;
    l.total += static_cast<uint64_t>(std::max(e.Length, 0));
    ++l.count;
  }
  json Json() const {
    json lengths = json::object();
    for (const auto& [kind, l] : payloads)
      lengths[kind] = {{"count", l.count}, {"least", l.least}, {"most", l.most}, {"total", l.total}};
    return {{"entryIds", ids}, {"payloads", lengths}};
  }
};

// Where the document's save first differs from the image, for a reason; empty
// when it gives the image.
std::string SavedDifference(CCRPFile& doc, std::span<const uint8_t> image) {
  const CCRPFile::ImageDifference d = doc.CompareImage(image);
  if (!d.at) return "";
  if (*d.at == std::min<uint64_t>(d.size, image.size()))
    return std::to_string(d.size) + " bytes instead of " + std::to_string(image.size());
  return "the first difference at byte " + std::to_string(*d.at) + " of " + std::to_string(image.size());
}

// How a step ended.
struct Outcome {
  enum { Ok, Failed, NotRun } state = Ok;
  std::string reason;
};

// Runs one step: its outcome, with the reason when it failed.
template <class Step>
Outcome Run(Step step) {
  try {
    step();
    return {};
  } catch (const StepFailure& f) {
    return {Outcome::Failed, f.reason};
  } catch (const std::bad_alloc&) {
    return {Outcome::Failed, "it needs more memory than there is"};
  } catch (const std::exception& e) {
    return {Outcome::Failed, e.what()};
  } catch (...) {
    return {Outcome::Failed, "an unknown error"};
  }
}

// The image of the first save: `bytes`, then `zeros` zero bytes.
struct SavedImage {
  CSharedBytes bytes;
  uint64_t zeros = 0;

  // In one block.
  CSharedBytes Whole() const {
    if (zeros == 0) return bytes;
    std::vector<uint8_t> all(bytes.size() + zeros, 0);
    std::copy(bytes.Span().begin(), bytes.Span().end(), all.begin());
    return CSharedBytes::Adopt(std::move(all));
  }
};

// The first save: the bytes the document was opened from where it saves to
// exactly them, or to them and the zeros that close a saved file (a file laid
// out as this program lays it out, perhaps kept without its closing zeros:
// nothing is copied, and the payloads that still hold their bytes there
// compare without a look), else a new image.
SavedImage FirstSave(CCRPFile& doc, const CSharedBytes& opened) {
  const CCRPFile::ImageDifference d = doc.CompareImage(opened.Span(), true);
  if (!d.at) return {opened, d.size - opened.size()};
  return {CSharedBytes::Adopt(doc.BuildImage()), 0};
}

// Whether the document saves to the image.
bool SavesTo(CCRPFile& doc, const SavedImage& image) {
  const CCRPFile::ImageDifference d = doc.CompareImage(image.bytes.Span(), image.zeros > 0);
  return !d.at && d.size == image.bytes.size() + image.zeros;
}

// The saved image opens again into `again`, and a second save gives the same bytes.
void CheckSecondSave(CCRPFile& again, const CSharedBytes& image) {
  if (!again.OpenImage(image)) throw StepFailure{"the saved image does not open again: " + again.RefusalText()};
  if (const std::string d = SavedDifference(again, image.Span()); !d.empty())
    throw StepFailure{"a second save gives other bytes (" + d + ")"};
}

// Every level of every object to glb and back, in order; with `each`, the
// document's save is compared with the image after every level, so that a
// difference names its level. Counts the levels that come back.
void RoundTripLevels(CCRPFile& doc, std::span<const uint8_t> image, bool each, uint64_t& levels) {
  for (int32_t i = 1; i <= doc.Objects.Count(); ++i) {
    const CBase* base = BaseOf(*doc.Objects.Item(i));
    if (!base) continue;
    for (int32_t level : base->LevelNumbers()) {
      const std::string place = "object " + std::to_string(i) + ", level " + std::to_string(level) + ": ";
      std::string difference;
      try {
        const std::vector<uint8_t> glb = LevelGltfBytes(doc, i, level, true);
        ImportLevelGltfBytes(glb, true, doc, i, level);
        if (each) difference = SavedDifference(doc, image);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        throw StepFailure{place + e.what()};
      }
      if (!difference.empty()) throw StepFailure{place + "it does not come back from glb as it was (" + difference + ")"};
      ++levels;
    }
  }
}

// The save and the glb steps. At once, most of the time: the saved image is
// opened again (where it is not the bytes already open), every level goes to
// glb and back, and one more save must give the image. Only when it does not
// are the steps taken apart, on documents opened afresh from the image: the
// second save alone, then the levels one after the other, comparing after
// each, so that the first level at fault is named (a level before the one that
// raised may already have come back changed).
void CheckSaveAndLevels(CCRPFile& doc, const CSharedBytes& opened, std::map<std::string, Outcome>& outcomes,
                        uint64_t& levels) {
  SavedImage image;
  CCRPFile again;
  CCRPFile* saved = &doc;  // the document of the saved image
  outcomes["save"] = Run([&] {
    image = FirstSave(doc, opened);
    // The opened bytes, with or without zeros past their end (which no entry
    // reaches, and which only raise what a file may hold): they open as the
    // document at hand, and need not be opened again.
    if (image.bytes.data() == opened.data()) return;
    if (!again.OpenImage(image.bytes))
      throw StepFailure{"the saved image does not open again: " + again.RefusalText()};
    saved = &again;
  });
  if (outcomes["save"].state == Outcome::Failed) {
    outcomes["glb"] = {Outcome::NotRun, "the save failed"};
    return;
  }
  outcomes["glb"] = Run([&] {
    try {
      RoundTripLevels(*saved, {}, false, levels);
      if (SavesTo(*saved, image)) return;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // Said below, step by step; the final save of a document that came back changed may raise too.
    }
    levels = 0;
    const CSharedBytes whole = image.Whole();
    CCRPFile fresh;
    outcomes["save"] = Run([&] { CheckSecondSave(fresh, whole); });
    if (outcomes["save"].state == Outcome::Failed) throw StepFailure{"the save failed"};
    RoundTripLevels(fresh, whole.Span(), true, levels);
  });
  if (outcomes["save"].state == Outcome::Failed) outcomes["glb"] = {Outcome::NotRun, "the save failed"};
}

// Every image of every texture decodes, and the reader has nothing to say
// about any of them (every mipmap the header declares is there in full).
void CheckTextures(const CCRPFile& doc, json* report) {
  std::map<std::string, uint64_t> kinds;
  uint64_t textures = 0, images = 0, problems = 0;
  std::optional<std::string> first;
  const auto problem = [&](const std::string& place, const std::string& what) {
    ++problems;
    if (!first) first = place + what;
  };
  for (int32_t m = 1; m <= doc.Misc.Count(); ++m) {
    const CEntry& entry = *doc.Misc.Item(m);
    const CRawData* blob = entry.DataAs<CRawData>();
    if (entry.Id != ids::kTexture || !blob) continue;
    ++textures;
    const std::string place = "misc entry " + std::to_string(m);
    texture::FshFile f;
    try {
      f = texture::InspectFsh(blob->GetData());
    } catch (const DamagedFileError& e) {
      problem(place + ": ", e.what());
      continue;
    }
    for (const std::string& p : f.problems) problem(place + ": ", p);
    for (size_t k = 0; k < f.images.size(); ++k) {
      const texture::FshImage& img = f.images[k];
      const std::string at = place + ", image " + std::to_string(k + 1) + ": ";
      ++images;
      if (!img.HasPicture()) {
        ++kinds[img.palette ? "palette" : "none"];
        if (!img.problem.empty())
          problem(at, img.problem);
        else if (!img.palette)
          problem(at, "it holds no records");
        continue;
      }
      ++kinds[img.kind ? std::string(texture::KindName(*img.kind)) : "none"];
      // What the reader says is the whole check: a showable image decodes, as
      // the reader has found every level there in full and every index of an
      // 8-bit picture within its palette, and the pixels of every other kind
      // decode to something once their bytes are there.
      if (!img.problem.empty())
        problem(at, img.problem);
      else if (!img.showable)
        problem(at, "it cannot be shown");
    }
  }
  if (report) *report = {{"textures", textures}, {"images", images}, {"pixelKinds", kinds}, {"problems", problems}};
  if (first) throw StepFailure{*first};
}

}  // namespace

bool StartsLikeModel(std::span<const uint8_t> first) { return HeaderKind(first) != "other"; }

namespace {

// The check of a file's bytes, or of the file at `path` when there are none.
FileCheck Check(const std::string& path, std::optional<CSharedBytes> given, bool withReport) {
  FileCheck out;
  json& r = out.report;
  std::map<std::string, Outcome> outcomes;
  const auto finish = [&](FileCheck::Verdict verdict) {
    out.verdict = verdict;
    if (verdict == FileCheck::Verdict::Ok)
      for (const char* step : kCheckSteps)
        if (outcomes[step].state == Outcome::Failed) {
          out.verdict = FileCheck::Verdict::Failed;
          out.step = step;
          out.reason = outcomes[step].reason;
          break;
        }
    if (!withReport) return out;
    const auto outcomeJson = [&](const char* state, const std::string& reason) {
      json j = {{"outcome", state}};
      if (!reason.empty()) j["reason"] = ForReport(reason, path);
      return j;
    };
    json checks = json::object();
    const bool refused = verdict == FileCheck::Verdict::Refused;
    checks["open"] = refused ? outcomeJson("REFUSED", out.reason) : outcomeJson("OK", "");
    for (const char* step : kCheckSteps) {
      const Outcome& o = outcomes[step];
      checks[step] = refused || o.state == Outcome::NotRun ? outcomeJson("not run", o.reason)
                     : o.state == Outcome::Failed          ? outcomeJson("FAILED", o.reason)
                                                           : outcomeJson("OK", "");
    }
    r["checks"] = checks;
    return out;
  };
  const auto refuse = [&](std::string reason) {
    out.reason = std::move(reason);
    return finish(FileCheck::Verdict::Refused);
  };

  CSharedBytes bytes;
  uint64_t fileSize = 0;
  try {
    // Read only as far as the file's header says a model can reach: a file
    // that is no model costs its first bytes, whatever its size.
    bytes = given ? std::move(*given) : ReadModelFile(path, &fileSize);
    if (given) fileSize = bytes.size();
  } catch (const std::bad_alloc&) {
    return refuse("it needs more memory than there is");
  } catch (const FileTooLargeError& e) {
    return refuse(CrpRefusalText(e.Reason()));
  } catch (const FileOpenError& e) {
    // The line names the path already.
    return refuse("cannot open: " + e.Reason());
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  out.bytes = fileSize;
  const std::span<const uint8_t> head = bytes.Span().first(std::min<size_t>(4, bytes.size()));
  if (withReport) {
    r["size"] = fileSize;
    if (bytes.size() == fileSize) r["sha256"] = Sha256Hex(bytes.Span());
    r["header"] = {{"kind", HeaderKind(head)}, {"firstBytes", HexText(head)}};
  }

  CSharedBytes image = bytes;
  if (IsCompressedImage(bytes.Span())) {
    try {
      image = DecompressShared(bytes.Span());
    } catch (const std::bad_alloc&) {
      return refuse(CrpRefusalText("it needs more memory than there is"));
    } catch (const std::exception& e) {
      return refuse(CrpRefusalText(e.what()));  // "the compressed file is damaged: ..."
    }
    if (withReport) r["header"]["expandedSize"] = image.size();
  }
  bytes = {};
  const CSharedBytes opened = image;
  CCRPFile doc;
  if (!doc.OpenImage(std::move(image))) return refuse(doc.RefusalText());
  if (withReport) {
    r["model"] = {{"kind", IdLabel(doc.Header.Id)},
                  {"flags", doc.Header.flags},
                  {"objects", doc.Header.ObjCount},
                  {"misc", doc.Header.MiscCount}};
    EntryCensus census;
    for (const auto& e : doc.Objects) census.Add(*e);
    for (const auto& e : doc.Misc) census.Add(*e);
    r.update(census.Json());
  }

  outcomes["geometry"] = Run([&] {
    const std::vector<std::string> problems = ValidateDocumentGeometry(doc);
    if (problems.empty()) return;
    std::string reason = problems.front();
    if (problems.size() > 1) reason += " (and " + std::to_string(problems.size() - 1) + " more levels)";
    throw StepFailure{reason};
  });
  uint64_t levels = 0;
  CheckSaveAndLevels(doc, opened, outcomes, levels);
  if (withReport && outcomes["save"].state != Outcome::Failed) r["levels"] = levels;
  json textures;
  outcomes["textures"] = Run([&] { CheckTextures(doc, withReport ? &textures : nullptr); });
  if (withReport && !textures.is_null()) r["textures"] = textures;
  return finish(FileCheck::Verdict::Ok);
}

}  // namespace

FileCheck CheckModelFile(const std::string& path, bool withReport) { return Check(path, std::nullopt, withReport); }

FileCheck CheckModelBytes(CSharedBytes bytes, bool withReport) { return Check("", std::move(bytes), withReport); }
