#pragma once

class CByteStream;
class CEntry;

// Creates Entry.Data from the entry's Id and lets it read itself at the
// stream's position. Kinds without a class of their own become byte blobs of
// Length bytes.
void ReadEntryData(CByteStream& file, CEntry& Entry);
