#pragma once
// The model layer does not know the configuration record; what it needs of the reader reaches it
// through small sources, installed here once the record is read.
void InstallModelSources();
