#pragma once
#include <cstdint>

#include "core/payload.h"

class CByteStream;
class CEntry;

// Creates Entry.Data from the entry's Id and lets it read itself at the
// stream's position. Kinds without a class of their own become byte blobs of
// Length bytes.
void ReadEntryData(CByteStream& file, CEntry& Entry);

// True for the kinds read as byte blobs: their Length is exactly what is read.
bool PayloadReadsLength(int32_t Id);

// The payload kinds above as the entry reader takes them.
const CPayloadKinds& PayloadKinds();
