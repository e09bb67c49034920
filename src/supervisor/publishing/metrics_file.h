// "MetricsFile": the "-s prom" text, written by the service itself at every
// publication of its status, for a collector that reads *.prom files (the
// Windows exporter's textfile collector), so that no scheduled task is needed.
#pragma once

#include <cstdint>
#include <vector>

#include "status/status_record.h"

// Reads "MetricsFile" when the service starts; a value that does not end in
// ".prom" (which the collector would not read) or is too long for a Windows
// path is logged and written to nowhere. A relative path is taken from the
// executable's folder.
void StartMetricsFile();
// A file name of more than the extension, ending in ".prom" in any case: the
// collector reads no other.
bool EndsInProm(const char* path);
// Writes the text of the record, the service up or down; 1 when it was
// replaced or none is set. The caller keeps one write at a time.
// periods: per slot of the record, how old (in milliseconds) the figures of
// what its program uses may be; they are read again only when older.
int WriteMetricsFile(const StatusRecord& record, const std::vector<uint32_t>& periods, bool serviceUp, int tries);
// Whether a metrics file is written at all.
bool MetricsFileSet();
