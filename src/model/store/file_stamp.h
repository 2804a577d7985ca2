#pragma once
// What tells one state of a file from another without reading it: its device and inode, size and
// modification and change times (a link followed). Time stamps advance in steps, so a file
// changed again within one step keeps its stamp; a caller that must not miss that compares bytes
// as well.
#include <QString>

#include <ctime>
#include <sys/types.h>

struct TFileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const TFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// The stamp of the file at `fileName`; false when there is none (no such file, an empty name).
bool Stamp(const QString& fileName, TFileStamp& st);
