// brindle-yard-cli: the document work of the editor, for batches and scripts.
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "core/version.h"

namespace {

// Stands in the usage lines, the help, the message for an unknown command and the version line, so
// a change here renames the program in all of them.
constexpr std::string_view kProgram = "brindle-yard-cli";

// Declared ahead because kCommands holds this function's address, while the function itself looks
// commands up in kCommands: neither can come wholly first.
int RunHelp(std::span<const std::string> args);

// Words that several commands share.
constexpr CliArgument kCrp = {
    "CRP", "the model file to read; a compressed file (first bytes 10 FB) is expanded in memory only"};
// Commands hand this word to ParsePosition with the number of objects as its upper bound, so the
// highest position equals the count.
constexpr CliArgument kObject = {"OBJECT", "an object's position in the object list, from 1, as in the tree's keys"};
// Unlike OBJECT and MISC, this is not a position in a list but the number the level mask carries.
// It can be 0: make-levels starts from level 0 by default.
constexpr CliArgument kLevel = {"LEVEL", "a level number of that object (byte 8 of its level mask, as the tree shows it)"};
// Goes with the commands that call ParseLevels and get a list of levels back; the ones that take
// kLevel call ParseLevel and get a single one.
constexpr CliArgument kLevelOrAll = {"LEVEL|all", "a level number of that object, or the word all for every level"};
constexpr CliArgument kTexture = {
    "MISC", "a misc entry's position in the misc list, from 1; the entry must be a texture (\"sf\")"};
// The place of this operand differs between commands: it is args[4] for import-arp, args[3] for
// import-png and args[2] for import-model. The argument lists below have to follow that order.
constexpr CliArgument kOutCrp = {"OUT.crp", "the changed model file to write"};
// PickImage gives this word its meaning. It must stay the last operand, since its absence is found
// by counting: an export with three operands, or an import with four, takes the first image that
// has a picture.
constexpr CliArgument kImage = {
    "[IMAGE]",
    "which image of the texture: its position, from 1, or its 4-character name (a number from 1 to the count of "
    "images is a position), as export-textures writes it in its file names; the first when left out"};

// Shared by tree and dump. The word is FILE and not CRP because it has to match the synopsis of
// those two rows.
constexpr CliArgument kTreeArgs[] = {
    {"FILE", "the model file to read; a compressed file (first bytes 10 FB) is expanded in memory only"}};
constexpr CliArgument kResaveArgs[] = {{"IN", "the model file to read"}, {"OUT", "the model file to write"}};
constexpr CliArgument kExpandArgs[] = {{"IN", "a compressed model file (first bytes 10 FB)"},
                                       {"OUT", "the file to write the expanded image to"}};
// The argument lists serve the help text alone and take no part in parsing. Their order should
// still be that of the operands: here args[0] to args[3] of RunExportArp.
constexpr CliArgument kExportArpArgs[] = {kCrp, kObject, kLevel, {"OUT.arp", "the ARP part file to write"}};
// Five operands, and RunImportArp reads them by index up to args[4]. The third goes to
// ParseLevels, which is why it is the form with the word all.
constexpr CliArgument kImportArpArgs[] = {kCrp, kObject, kLevelOrAll, {"IN.arp", "the ARP part file to read"},
                                          kOutCrp};
constexpr CliArgument kExportFshArgs[] = {kCrp, kTexture, {"OUT.fsh", "the FSH file to write"}};
constexpr CliArgument kImportFshArgs[] = {kCrp, kTexture, {"IN.fsh", "the FSH file to read"}, kOutCrp};
constexpr CliArgument kTexturesArgs[] = {kCrp};
// The word in brackets is the one that may be left out, which is why the table gives this command
// 3 to 4 arguments.
constexpr CliArgument kExportPngArgs[] = {kCrp, kTexture, {"OUT.png", "the PNG file to write"}, kImage};
// Shared by the three commands that take pictures in. The spelling must match the string that
// TakePictureOptions looks for, and the one that SayingHowToTakeAnySize adds to a size refusal.
constexpr CliArgument kAnySize = {
    "[--allow-any-size]",
    "take a picture whose sides are not powers of two into a DXT image or one with mipmaps (refused without it)"};
// Listed for import-dds and import-textures but not for import-png, because a PNG file has no
// mipmaps of its own and TakePictureOptions does not take the option there.
constexpr CliArgument kKeepMipmaps = {
    "[--keep-mipmaps-as-given]",
    "take a DDS file's levels as they are; without it the mipmaps the image has and the file lacks are made from "
    "the file's top level"};
constexpr CliArgument kImportPngArgs[] = {kCrp, kTexture, {"IN.png", "the PNG file to read"}, kOutCrp, kImage,
                                          kAnySize};
constexpr CliArgument kExportDdsArgs[] = {kCrp, kTexture, {"OUT.dds", "the DDS file to write"}, kImage};
constexpr CliArgument kImportDdsArgs[] = {kCrp,   kTexture, {"IN.dds", "the DDS file to read"}, kOutCrp, kImage,
                                          kAnySize, kKeepMipmaps};
// Two forms share this list. DIR belongs to the form for one model; --out-dir, --jobs and the
// repeated CRP belong to the batch form, and RunExportTextures tells them apart by whether
// --out-dir was given. --dds works in both.
constexpr CliArgument kExportTexturesArgs[] = {
    kCrp,
    {"DIR", "the folder to write the picture files into; made when missing"},
    {"--out-dir DIR", "the batch form: the images of every CRP given go into a folder of its own, DIR/<its name "
                      "without its extension>, each model on its own and on every core; DIR is made when missing. A "
                      "model that cannot be read or written is named on stderr with the reason, and the others go "
                      "on. A model whose folder would be that of a model given before it (the same name in another "
                      "folder) is refused."},
    {"[--jobs N]", "in the batch form, do N models at once (1 to 256); one per core when left out"},
    {"CRP...", "in the batch form, the model files whose textures to export"},
    {"[--dds]", "write the DXT1, DXT3 and DXT5 images as DDS files holding their blocks as they are"}};
// DIR is read here and not written. The two options are the same ones import-dds has, because the
// folder may hold DDS files as well as PNG files.
constexpr CliArgument kImportTexturesArgs[] = {
    kCrp, {"DIR", "the folder of picture files, named as export-textures names them"}, kOutCrp, kAnySize,
    kKeepMipmaps};
// Shared by export-mesh and export-model, which both read it through TakeTextures. The dots after
// the bracket say that it may be repeated: each use adds one choice, and a text that cannot be
// parsed is wrong usage.
constexpr CliArgument kTextureOption = {
    "[--texture MATERIAL=MISC[:IMAGE]]...",
    "glTF only: the material of that name shows that texture image (a misc position from 1 and an image position "
    "or name, the first image when left out): the image goes into a glb, or as a PNG file beside a .gltf, bound as "
    "the material's base colour; as often as needed"};
constexpr CliArgument kExportMeshArgs[] = {
    kCrp, kObject, kLevel,
    {"OUT", "the 3D file to write; its extension picks the format: .gltf, .glb (binary glTF), .obj (with its .mtl), "
            ".dae, .ply or .stl"},
    kTextureOption};
constexpr CliArgument kImportMeshArgs[] = {
    kCrp, kObject, kLevelOrAll, {"IN", "the 3D file to read: glTF, glb, OBJ, FBX, DAE and other common formats"},
    kOutCrp};
// OUT belongs to the form for one model, and --out-dir, --format, --jobs and the repeated CRP to
// the batch form. The formats named here are plain text, while RunExportModel checks --format
// against MeshExportFormats, so a format added there has to be added to this text by hand.
constexpr CliArgument kExportModelArgs[] = {
    kCrp,
    {"OUT", "the 3D file to write; its extension picks the format, as with export-mesh"},
    {"--out-dir DIR", "the batch form: every CRP given is written to DIR/<its name without its extension>.<EXT>, "
                      "each on its own and on every core; DIR is made when missing. An input that cannot be read or "
                      "written is named on stderr with the reason, and the others go on. An input whose output would "
                      "be that of an input given before it (the same name in another folder) is refused."},
    {"[--format EXT]", "in the batch form, the format of the outputs: glb (when left out), gltf, obj, dae, ply or stl"},
    {"[--jobs N]", "in the batch form, do N inputs at once (1 to 256); one per core when left out"},
    {"CRP...", "in the batch form, the model files to export"},
    kTextureOption};
// Both material options go through TakePairs, which splits at the first '=': a NEW with an '=' in
// its name cannot be given, but an EXISTING can have one. The model's own material stands on the
// right in both options.
constexpr CliArgument kImportModelArgs[] = {
    kCrp,
    {"IN", "the 3D file to read: a whole model as export-model writes it (glTF or glb), or as another program gives "
           "it back; OBJ and the other formats Assimp reads go by their node names"},
    kOutCrp,
    {"[--skip-unmatched]", "leave out mesh nodes that match no level, naming them in the report, instead of "
                           "refusing the file"},
    {"[--map-material NEW=EXISTING]...", "take the file's material NEW as the model's material EXISTING; without it "
                                         "(or --add-material), faces of a material the model lacks refuse the file, "
                                         "naming each such material with its count of faces"},
    {"[--add-material NEW=EXISTING]...", "add the file's material NEW to the model as a copy of its material "
                                         "EXISTING (a new \"mt\" entry under the next free number, as Duplicate "
                                         "makes one), named NEW"}};
// The JSON keys named here are what scripts read, so this text has to change together with the
// output of RunCheck. Every word but PATH is optional, which is why the table asks for one
// argument at least.
constexpr CliArgument kCheckArgs[] = {
    {"[--json]", "print the lines and the summary as one JSON document instead: {\"files\": [{\"path\", \"result\", "
                 "\"step\", \"reason\"}, ...], \"summary\": {\"files\", \"ok\", \"refused\", \"failed\", "
                 "\"bytes\", \"seconds\"}}"},
    {"[--report FILE]",
     "also write a report to attach to a bug report, as JSON. Per file, numbered in the order of the lines: its size, "
     "the SHA-256 of its bytes, its header kind and first four bytes (and the size it expands to), the entry Ids with "
     "their counts, the payload kinds with their record lengths, the number of levels, the texture pixel kinds, and "
     "each step's outcome with its reason. It holds no geometry, no pixels and no names: no names of objects, "
     "materials or textures, no file names or paths, and nothing that a reason quotes."},
    {"[--jobs N]", "check N files at once (1 to 256); one per core when left out. No more than N files are held in "
                   "memory at once."},
    {"PATH...", "the files and folders to check"}};
// --ratio and --keep-counts exclude each other, and RunMakeLevels treats the two together as wrong
// usage. --keep-counts names the default, so apart from that test it changes nothing. --from and
// --levels are parsed after the model is loaded, because their numbers are checked against the
// object.
constexpr CliArgument kMakeLevelsArgs[] = {
    kCrp,
    kObject,
    kOutCrp,
    {"[--from LEVEL]", "the level the others are made from; 0 when left out"},
    {"[--levels L,...]", "the levels to make, each numbered above LEVEL; every level of the object numbered above "
                         "it when left out"},
    {"[--ratio R | --keep-counts]",
     "with --ratio, each made level gets R (above 0, at most 1) times the triangles of the level above it, as that "
     "level will be; with --keep-counts (the default), each gets the triangle count it has now; never more than "
     "LEVEL has"}};
constexpr CliArgument kHelpArgs[] = {{"[COMMAND]", "the command to describe; every command in short when left out"}};

// Shared by the commands that just read a model and print. It has no full stop, because
// ExitStatusText adds one to the refusals and statusOne texts; the same holds for those texts in
// the table.
constexpr std::string_view kBadModel = "the model is not a valid CRP file (\"Not valid Crp file!\")";

// One row per command: name, synopsis, fewest and most arguments, function, summary, description,
// argument list, refusals and, in some rows, a text of its own for a failed run. The row order is
// the order in the help and usage lists. The limits count every word after the command, options
// and their values included, so import-png allows 6: five operands and one option. INT_MAX stands
// where a word may be repeated without limit. A function that reads its arguments by index without
// counting them relies on the minimum given here.
constexpr CliCommand kCommands[] = {
    {"tree", "FILE", 1, 1, RunTree, "content tree, as the window shows it",
     "Prints the content tree of the model as the window shows it: one line per node in display order, two blanks "
     "of indent per depth, the node's key, a TAB and its caption.",
     kTreeArgs, kBadModel},
    {"dump", "FILE", 1, 1, RunDump, "the whole document as JSON",
     "Prints the whole document as one JSON object: the header, then every object and misc entry with its "
     "sub-entries and payload.",
     kTreeArgs, kBadModel},
    {"resave", "IN OUT", 2, 2, RunResave, "read IN, write OUT with the save layout",
     "Reads a model and writes it to OUT as the editor's Save does: laid out anew, offsets recomputed, with the "
     "editor's signature.",
     kResaveArgs, "the model is not a valid CRP file, or OUT cannot be written"},
    {"expand", "IN OUT", 2, 2, RunExpand, "write the expanded image of a 10 FB file",
     "Expands a compressed model file and writes the expanded image to OUT.", kExpandArgs,
     "IN does not start with 10 FB, does not expand to a CRP image, or OUT cannot be written"},
    {"export-arp", "CRP OBJECT LEVEL OUT.arp", 4, 4, RunExportArp, "one level of an object as an ARP file",
     "Writes one level of one object as an ARP part file.", kExportArpArgs,
     "the model is not valid, OBJECT or LEVEL does not exist, or OUT.arp cannot be written"},
    {"import-arp", "CRP OBJECT LEVEL|all IN.arp OUT.crp", 5, 5, RunImportArp,
     "an ARP file into one level or every level",
     "Reads an ARP part file into one level of an object, or into every level of it, and writes the changed model "
     "to OUT.crp. With all, each level is imported on its own: a level that cannot take the part (one without a "
     "part 0, say) stays as it was, and a line on stderr names it with the reason.",
     kImportArpArgs,
     "the model is not valid, OBJECT or LEVEL does not exist, IN.arp is not a valid ARP file (\"Not a valid Arp "
     "file!\"), no level could take it, or OUT.crp cannot be written"},
    {"export-fsh", "CRP MISC OUT.fsh", 3, 3, RunExportFsh, "a texture entry as an FSH file",
     "Writes the bytes of a texture entry as an FSH file.", kExportFshArgs,
     "the model is not valid, MISC does not exist or is not a texture, or OUT.fsh cannot be written"},
    {"import-fsh", "CRP MISC IN.fsh OUT.crp", 4, 4, RunImportFsh, "an FSH file into a texture entry",
     "Replaces the bytes of a texture entry by an FSH file and writes the changed model to OUT.crp.",
     kImportFshArgs,
     "the model is not valid, MISC does not exist or is not a texture, IN.fsh cannot be read, or OUT.crp cannot be "
     "written"},
    {"textures", "CRP", 1, 1, RunTextures, "list the textures and their images",
     "Prints a table of the model's texture images: misc number, entry index, image name, kind, size and mipmaps.",
     kTexturesArgs, kBadModel},
    {"export-png", "CRP MISC OUT.png [IMAGE]", 3, 4, RunExportPng, "one texture image as a PNG file",
     "Writes one image of a texture as a PNG file.", kExportPngArgs,
     "the model is not valid, MISC does not exist or is not a texture, IMAGE does not exist, or OUT.png cannot be "
     "written"},
    {"import-png", "CRP MISC IN.png OUT.crp [IMAGE] [--allow-any-size]", 4, 6, RunImportPng,
     "a PNG file into one texture image",
     "Encodes a PNG file into one image of a texture, in that image's kind, and writes the changed model to "
     "OUT.crp. A picture of another size is taken at its own size; for a DXT image or one with mipmaps its sides "
     "must be powers of two unless --allow-any-size is given. The image's mipmaps are made from the picture. A line "
     "on stderr says what changed: the size and mipmaps, the colours a palette could not hold, what became of the "
     "picture's alpha (dropped by a kind without alpha; cut to on/off by DXT1 and ARGB1555, with the pixels that "
     "became transparent or opaque), the error of a lossy re-encoding (PSNR over the colour of the pixels that stay "
     "visible), or unchanged when the picture is the image as it is (its bytes are then kept exactly).",
     kImportPngArgs,
     "the model is not valid, MISC does not exist or is not a texture, IMAGE does not exist, IN.png cannot be read "
     "or does not fit the image, or OUT.crp cannot be written"},
    {"export-dds", "CRP MISC OUT.dds [IMAGE]", 3, 4, RunExportDds, "one DXT texture image as a DDS file",
     "Writes one DXT1, DXT3 or DXT5 image of a texture, with all its mipmaps, as a DDS file holding the same "
     "blocks byte for byte.",
     kExportDdsArgs,
     "the model is not valid, MISC does not exist or is not a texture, IMAGE does not exist or is no DXT image, or "
     "OUT.dds cannot be written"},
    {"import-dds", "CRP MISC IN.dds OUT.crp [IMAGE] [--allow-any-size] [--keep-mipmaps-as-given]", 4, 7,
     RunImportDds, "a DDS file into one texture image",
     "Takes a DDS file into one image of a texture and writes the changed model to OUT.crp. Blocks of the image's "
     "own DXT kind are taken as they are, with the file's mipmaps, and nothing is re-encoded; another DXT kind or "
     "plain pixels are decoded and encoded in the image's kind. Mipmaps the image has and the file lacks are made "
     "from the file's top level (\"mipmaps 0 in the file → 6 made\"), unless --keep-mipmaps-as-given takes the "
     "file's levels as they are. A line on stderr says what changed, as with import-png.",
     kImportDdsArgs,
     "the model is not valid, MISC does not exist or is not a texture, IMAGE does not exist, IN.dds cannot be read, "
     "holds no flat picture of DXT1, DXT3 or DXT5 blocks or RGB pixels, or does not fit the image, or OUT.crp cannot "
     "be written"},
    {"export-textures", "CRP DIR | --out-dir DIR [--jobs N] CRP... [--dds]", 2, INT_MAX, RunExportTextures,
     "every texture image as a file in a folder, of one model or of many",
     "Writes every image of every texture as DIR/<MISC>-<IMAGE>.png, with the MISC and IMAGE that export-png and "
     "import-png take: MISC is the texture's misc number, IMAGE the image's name, or its position from 1 when the "
     "name is not unique in its texture, has characters other than letters, digits, '!', '-' and '_', or would read "
     "as a position. With --dds the DXT images are written as .dds files holding their blocks as they are. The images are "
     "decoded on all cores. A texture or image that cannot be decoded is skipped, with a line on stderr saying so. "
     "With --out-dir, does the same for every CRP given, each into a folder of its own in DIR.",
     kExportTexturesArgs, "the model is not valid, or DIR or a file in it cannot be written",
     "refused: the model is not valid, or DIR or a file in it cannot be written, with one line on stderr saying why; "
     "in the batch form, a model was refused, with a line on stderr naming it and saying why, and the images of the "
     "others written"},
    {"import-textures", "CRP DIR OUT.crp [--allow-any-size] [--keep-mipmaps-as-given]", 3, 5, RunImportTextures,
     "a folder of texture images back into the model",
     "Reads every file in DIR named <MISC>-<IMAGE>.png or .dds, as export-textures names them, into its image, and "
     "writes the changed model to OUT.crp. An image whose pixels are unchanged keeps its bytes exactly, so an "
     "unedited folder gives the model as resave writes it. Other files in DIR are ignored; a name of that form on "
     "anything but a regular file refuses the folder. The options act as with import-png and import-dds. A line on "
     "stderr for each picture file, changed or unchanged, says what became of its image, as with import-png, and a "
     "last line counts the files.",
     kImportTexturesArgs,
     "the model is not valid, DIR cannot be read, a file's name matches no image or two files name one image, or a "
     "file cannot be read or does not fit its image (the model is then not changed at all), or OUT.crp cannot be "
     "written"},
    {"export-mesh", "CRP OBJECT LEVEL OUT [--texture MATERIAL=MISC[:IMAGE]]...", 4, 64, RunExportMesh,
     "one level of an object as a 3D file",
     "Writes one level of one object as a 3D file, in the format that OUT's extension names.", kExportMeshArgs,
     "the model is not valid, OBJECT or LEVEL does not exist, OUT's extension names no format, a texture cannot be "
     "used (no such material, misc entry or image), or OUT cannot be written"},
    {"import-mesh", "CRP OBJECT LEVEL|all IN OUT.crp", 5, 5, RunImportMesh,
     "a 3D file into one level or every level",
     "Imports a 3D file into one level of an object, or into every level of it, and writes the changed model to "
     "OUT.crp. A report of what was imported goes to stderr.",
     kImportMeshArgs,
     "the model is not valid, OBJECT or LEVEL does not exist, IN cannot be read or does not fit, or OUT.crp cannot "
     "be written"},
    {"export-model", "CRP OUT | --out-dir DIR [--format EXT] [--jobs N] CRP... [--texture MATERIAL=MISC[:IMAGE]]...",
     2, INT_MAX, RunExportModel, "every object with every level as a 3D file, of one model or of many",
     "Writes every object of the model with every level as one 3D file: a node per object, a child node per level. "
     "With --out-dir, does the same for every CRP given, each into a file of its own in DIR.",
     kExportModelArgs,
     "the model is not valid, OUT's extension names no format, a texture cannot be used (no such material, misc "
     "entry or image), or OUT cannot be written",
     "refused: the model is not valid, OUT's extension names no format, a texture cannot be used, or OUT cannot be "
     "written, with one line on stderr saying why, and nothing written; in the batch form, an input was refused, "
     "with a line on stderr naming it and saying why, and the outputs of the others written"},
    {"import-model", "CRP IN OUT.crp [--skip-unmatched] [--map-material NEW=EXISTING]... [--add-material NEW=EXISTING]...",
     3, INT_MAX, RunImportModel,
     "a whole model back from a 3D file, every level at once",
     "The counterpart of export-model: every mesh node of IN goes into the level it stands for, found by the "
     "extras export-model writes, else by its name (\"body level 0\"; a \".001\"-style suffix, as Blender adds to "
     "a copy, is ignored; a second object of a name is \"body #2\"). Nodes of one level are joined; levels IN has "
     "no node for stay as they are (\"no mesh in the file, left as it is\"); cameras, lights and empty nodes are "
     "ignored. A level exported and not edited since comes back exactly (\"restored as exported\"), one that "
     "holds the file's triangles already is left as it is (\"unchanged\"), and an edited one is patched: the "
     "vertices export-model numbered (in a second UV map) keep their own damage offsets, \"$n\", animation "
     "frames and parts; new ones join the part of the triangles they belong to; the report says what changed "
     "(\"edited: 254 → 260 vertices, 348 → 352 triangles, …\"). An effect object's node moved or changed moves "
     "or changes the effect. Every level the import changes is held to the format's rules (check's geometry "
     "step). Either every level takes its nodes or none does. One report line per level goes to stderr.",
     kImportModelArgs,
     "the model is not valid, IN cannot be read, a mesh node matches no level (without --skip-unmatched), faces "
     "use a material the model lacks (without --map-material or --add-material for it), a level cannot take its "
     "nodes or would break a rule of the format, or OUT.crp cannot be written"},
    {"check", "[--json] [--report FILE] [--jobs N] PATH...", 1, INT_MAX, RunCheck,
     "check whole folders: every model opens, saves and exports exactly",
     "Checks every model file under the given paths, on every core, without changing any file. It opens (a "
     "compressed file is expanded in memory); saved in memory, it opens again and a second save gives the same "
     "bytes (save); every level of every object goes to glb in memory and back with the saved bytes unchanged "
     "(glb); every image of every texture decodes and the texture reader finds nothing amiss, every mipmap there "
     "in full (textures). A file named on the command line is checked whatever it holds; in a folder and the "
     "folders in it (not those reached through a symbolic link), the files named *.crp (in any case) and those "
     "that start with a \"Car \" or \"Trak\" header or with 10 FB. One line per file, in the order of the paths "
     "and, in a folder, of the names: \"PATH: OK\", \"PATH: REFUSED: REASON\" or \"PATH: FAILED STEP: REASON\"; "
     "then a summary line: the files, their bytes, the time, and how many were OK, refused and failed. On a "
     "terminal, a progress line on stderr shows the files done and the bytes per second.",
     kCheckArgs, "",
     "a file was refused (it is not a valid CRP file or cannot be read) or failed a step, or the report cannot be "
     "written; every file is checked all the same"},
    {"make-levels", "CRP OBJECT OUT.crp [--from LEVEL] [--levels L,...] [--ratio R | --keep-counts]", 3, 16,
     RunMakeLevels, "lower levels of an object made anew from an upper one",
     "Replaces the lower levels of an object by its level LEVEL simplified, and writes the changed model to OUT.crp. "
     "Each part is simplified on its own, so parts keep their fields and materials; a made level keeps LEVEL's "
     "transform, and each of its vertices is a vertex of LEVEL with every list it has there: the positions of every "
     "animation frame, the damage offsets, normals, texture coordinates and \"$n\" vectors. Borders between parts "
     "keep every vertex, and texture seams give way only along themselves. A part whose share of the count would be "
     "no triangle keeps at least one. One line per made level goes to stderr: its triangles before and after, its "
     "parts, and the largest distance of its surface from LEVEL's, measured at points over every made triangle, as "
     "a part of the diagonal of LEVEL's bounding box.",
     kMakeLevelsArgs,
     "the model is not valid, OBJECT or a level does not exist, a level named is not below LEVEL, R does not lie "
     "above 0 and at most 1, LEVEL's lists do not follow its vertices, or OUT.crp cannot be written"},
    {"help", "[COMMAND]", 0, 1, RunHelp, "this text, or one command in full",
     "Describes one command: its arguments and exit statuses; without COMMAND, lists every command.", kHelpArgs,
     ""},
};

// Writes by length, since a string_view need not end in NUL, and as plain bytes, so a percent sign
// in the text is not read as a format.
void Print(FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// Gives, for example, "brindle-yard-cli tree FILE". The help of a command, its wrong-usage message
// and the list of all commands share it, so the three cannot drift apart.
std::string UsageLine(const CliCommand& c) {
  std::string line = std::string(kProgram) + " " + std::string(c.name);
  // The blank belongs to the synopsis, so a command without one leaves no blank at the end of the
  // line.
  if (!c.synopsis.empty()) line += " " + std::string(c.synopsis);
  return line;
}

// Breaks text into lines of at most `width` columns, each after `indent` blanks.
std::string Wrap(std::string_view text, size_t indent, size_t width = 79) {
  std::string out, line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    // The last word has no blank after it. Its end is set to the end of the text, and pos = end +
    // 1 then lies past the end and stops the loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    // The 1 is the blank before the word. With indent 6 and a line of 68, a word of 4 makes 79 and
    // stays, while a word of 5 makes 80 and starts a new line. The test for an empty line lets a
    // word that is longer than the width stand on a line of its own, uncut, and keeps blank lines
    // out.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    pos = end + 1;
  }
  // The loop puts a line out when the next word does not fit, so the last line is still waiting
  // here. An empty text gives no line at all.
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// "  1  text", with the text's further lines under its first word.
std::string Status(int status, std::string_view text) {
  // The text is wrapped with five blanks in front, and the first five are then overwritten by two
  // blanks, the status and two blanks. This lines up as long as the status has one digit; a longer
  // one would push the first line to the right of the others.
  std::string out = Wrap(text, 5);
  out.replace(0, 5, "  " + std::to_string(status) + "  ");
  return out;
}

// statusOne replaces the standard sentence and wins over refusals. Commands need it where "nothing
// written" would not hold, as in the batch forms, which write the other outputs even when one
// input was refused. With both texts empty, as for help, the line about refusals is left out
// altogether.
std::string ExitStatusText(std::string_view refusals, std::string_view statusOne) {
  std::string text = "Exit status:\n" + Status(kDone, "done");
  if (!statusOne.empty())
    text += Status(kRefused, std::string(statusOne) + ".");
  else if (!refusals.empty())
    text += Status(kRefused, "refused, with one line on stderr saying why, and nothing written: " +
                                 std::string(refusals) + ".");
  // Closes the list for every command, because Run can answer any of them with its usage line when
  // the number of arguments is wrong.
  return text + Status(kUsage, "wrong usage: the command's usage line on stderr");
}

// Puts the help of one command together from its table row: usage line, description, arguments,
// exit statuses. The text comes from the row and from ExitStatusText, so a new command needs no
// help code of its own.
std::string CommandHelp(const CliCommand& c) {
  std::string text = "usage: " + UsageLine(c) + "\n\n" + Wrap(c.description, 0) + "\n";
  // A command without listed arguments gets no empty heading.
  if (!c.arguments.empty()) {
    text += "Arguments:\n";
    for (const CliArgument& a : c.arguments) {
      text += "  " + std::string(a.word) + "\n";
      // The meaning stands four columns further in than its word, so the words can be found by
      // running down the left edge.
      text += Wrap(a.meaning, 6);
    }
    text += "\n";
  }
  return text + ExitStatusText(c.refusals, c.statusOne);
}

// Lists the commands from the table, so a new row shows up here by itself. The paragraphs around
// the list are fixed text and have to be kept true by hand when a command behaves differently.
std::string OverallHelp() {
  std::string text = "usage: " + std::string(kProgram) + " COMMAND ARGUMENTS...\n";
  text += "       " + std::string(kProgram) + " --help | --version\n\n";
  text += Wrap(
      "The file work of Brindle Yard, the editor of CRP model files (\"Car \" and \"Trak\" models), for batches and "
      "scripts. It reads models with the editor's own code and never changes an input file; an output file is "
      "written whole, and only when the command succeeds.",
      0);
  text += "\nCommands:\n";
  for (const CliCommand& c : kCommands) {
    // The synopsis goes out on one line however long it is, since it does not pass through Wrap;
    // the summary below it does.
    text += "  " + std::string(c.name) + (c.synopsis.empty() ? "" : " ") + std::string(c.synopsis) + "\n";
    text += Wrap(c.summary, 6);
  }
  text += "\n";
  text += Wrap(
      "OBJECT and MISC are positions in the object and misc lists, from 1, as in the tree's keys. LEVEL is a level "
      "number: byte 8 of the level mask.",
      0);
  // A general wording for all commands. Where a command's statuses differ, as for check and the
  // batch forms, its own help gives the exact text through statusOne.
  text += "\nExit status:\n" + Status(kDone, "done") +
          Status(kRefused, "the input was refused: one line on stderr says why, and nothing is written") +
          Status(kUsage, "wrong usage: the usage is printed on stderr") + "\n";
  text += "'" + std::string(kProgram) + " help COMMAND' describes one command in full.\n";
  return text;
}

// The short answer to a call that names no command or an unknown one: usage lines without
// summaries. The last line is added by hand because --help and --version are handled in main and
// have no row in the table.
std::string UsageList() {
  std::string text = "usage:\n";
  for (const CliCommand& c : kCommands) text += "  " + UsageLine(c) + "\n";
  text += "  " + std::string(kProgram) + " --help | --version\n";
  return text;
}

// Compares the whole name, with case, and gives null when there is no such row, which both callers
// test. The pointer leads into the constant table and so stays valid for the whole run.
const CliCommand* Find(std::string_view name) {
  for (const CliCommand& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Used by main and by the help command, so "foo" and "help foo" give the same message and status.
// It goes to stderr, which leaves stdout empty for a script that reads the output.
int UnknownCommand(std::string_view name) {
  Print(stderr, std::string(kProgram) + ": no command '" + std::string(name) + "'\n" + UsageList());
  return kUsage;
}

// Reached in two ways: from the table through Run, with no or one argument, and straight from main
// with an empty span for --help. The empty case must therefore be handled before args[0] is read.
int RunHelp(std::span<const std::string> args) {
  if (args.empty()) {
    Print(stdout, OverallHelp());
    return kDone;
  }
  // The word is looked up like a command on the command line, so "help help" describes this
  // command too.
  const CliCommand* c = Find(args[0]);
  if (!c) return UnknownCommand(args[0]);
  Print(stdout, CommandHelp(*c));
  return kDone;
}

// Carries out one command: its own --help first, then the count of arguments, then the function,
// with every expected exception turned into a message and an exit status.
int Run(const CliCommand& c, const std::vector<std::string>& args) {
  // Tested before the count, because a command that needs five arguments would otherwise answer
  // --help with its usage line. It applies just when the word stands alone; beside other arguments
  // it goes on to the command.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    Print(stdout, CommandHelp(c));
    return kDone;
  }
  // Options count here as well, so this is a rough limit for commands that have them; those count
  // their operands again once the options are taken out and throw CliUsage. For commands without
  // options it is the one check: RunExportFsh reads args[2] untested, which its minimum of 3
  // allows. The sizes are cast because the limits are signed.
  if (static_cast<int>(args.size()) < c.minArgs || static_cast<int>(args.size()) > c.maxArgs) {
    Print(stderr, "usage: " + UsageLine(c) + "\n");
    return kUsage;
  }
  // CliUsage gives the usage line and the status for wrong usage. CliRefusal and any
  // std::exception give their message and the status for a refusal, so a command can let errors
  // from reading or writing files pass up without handling them. The two special types are named
  // first so that the general handler cannot take them.
  try {
    return c.run(args);
  } catch (const CliUsage&) {
    Print(stderr, "usage: " + UsageLine(c) + "\n");
    return kUsage;
  } catch (const CliRefusal& r) {
    // The message goes through "%s" because it can hold file names and other input, in which a
    // percent sign must not act as a format.
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return kRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kRefused;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No command at all is wrong usage, so the list goes to stderr with that status. A call with
  // --help asks for the text and gets it on stdout with the status for done.
  if (argc < 2) {
    Print(stderr, UsageList());
    return kUsage;
  }
  const std::string name = argv[1];
  // These words count just when they stand alone. With anything after them they are looked up as a
  // command name, which the table does not have, and the call ends as an unknown command.
  if (argc == 2 && (name == "--help" || name == "-h")) return RunHelp({});
  if (argc == 2 && name == "--version") {
    // The name is a string_view, so it is printed with its length; the precision of %.*s has to be
    // an int, hence the cast.
    std::printf("%.*s %d.%d.%d\n", int(kProgram.size()), kProgram.data(), app::kVersionMajor, app::kVersionMinor,
                app::kVersionRevision);
    return kDone;
  }
  // An unknown name is answered before any argument is looked at.
  const CliCommand* c = Find(name);
  if (!c) return UnknownCommand(name);
  // argv + 2 leaves out the program and the command name, so args[0] in every command is the first
  // word after its name. With nothing after the name the list is empty, and the minimum in the
  // table decides whether that is enough.
  return Run(*c, std::vector<std::string>(argv + 2, argv + argc));
}
