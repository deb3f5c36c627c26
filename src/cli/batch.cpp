/*
 * Names every output and finds the clashes first, then hands RunInOrder two callbacks: one does an
 * input and turns any exception into a refusal, the other prints and counts. Apart from a folder
 * that cannot be made, a failure therefore costs one input and not the batch.
 */
#include "cli/batch.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "cli/cli.h"
#include "cli/in_order.h"

namespace fs = std::filesystem;

int RunBatch(std::span<const std::string> inputs, const std::string& outDir, const std::string& extension, int jobs,
             const std::function<std::string(const std::string& input, const std::string& output)>& one) {
  std::error_code ec;
  fs::create_directories(outDir, ec);
  // The error code is not looked at: what counts is that the folder is there now, whoever made it.
  if (!fs::is_directory(outDir)) throw CliRefusal{"Cannot make the folder " + outDir};

  // The outputs are told apart before any is written: two inputs of one name
  // from different folders would otherwise overwrite each other's output.
  std::vector<std::string> outputs;
  std::vector<std::optional<std::string>> clashes(inputs.size());
  std::map<std::string, size_t> taken;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Only the last extension goes: a.b.crp with ".glb" becomes a.b.glb.
    const fs::path name = fs::path(inputs[i]).filename().replace_extension();
    outputs.push_back((fs::path(outDir) / name).string() + extension);
    // A failed emplace leaves the first owner in place, so a third input of the same name is also
    // told of the first.
    const auto [at, fresh] = taken.emplace(outputs.back(), i);
    if (!fresh)
      clashes[i] = "its output " + outputs.back() + " is the output of " + inputs[at->second] + ", given before it";
  }

  // What an input leaves to be said: its lines, or why it was refused.
  struct Said {
    std::string lines;
    std::optional<std::string> refusal;
  };
  bool refused = false;
  size_t refusals = 0;
  RunInOrder(
      inputs.size(), jobs,
      [&](size_t i) -> Said {
        // Returning before `one` is called keeps the earlier input's output untouched.
        if (clashes[i]) return {"", clashes[i]};
        try {
          return {one(inputs[i], outputs[i]), std::nullopt};
        } catch (const CliRefusal& r) {
          return {"", r.message};
        } catch (const std::bad_alloc&) {
          return {"", "it needs more memory than there is"};
        } catch (const std::exception& e) {
          return {"", e.what()};
        } catch (...) {
          return {"", "an unknown error"};
        }
      },
      [&](size_t i, Said said) {
        const std::string lead = inputs[i] + ": ";
        std::string text;
        // Copies up to each '\n', so text after the last one would not be printed.
        for (size_t at = 0, end; (end = said.lines.find('\n', at)) != std::string::npos; at = end + 1)
          text += lead + said.lines.substr(at, end + 1 - at);
        if (said.refusal) {
          refused = true;
          ++refusals;
          text += lead + *said.refusal + "\n";
        }
        std::fwrite(text.data(), 1, text.size(), stderr);
      });
  // The last line adds it up: "8 inputs: 6 written, 2 refused".
  std::fprintf(stderr, "%zu %s: %zu written, %zu refused\n", inputs.size(), inputs.size() == 1 ? "input" : "inputs",
               inputs.size() - refusals, refusals);
  return refused ? kRefused : kDone;
}
