#pragma once
// Exiv2 keeps process-wide state (the XMP toolkit, the BMFF switch for HEIC/AVIF/CR3, its log
// level) that must be set up once before the first reader runs, and before any second thread uses
// it. Every Exiv2 user calls this first; only the first call does the work.

namespace sorvelin {

void InitExiv2();

}  // namespace sorvelin
