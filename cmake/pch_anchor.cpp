// The one source of a precompiled-header target (cmake/pch.cmake): the headers are its work.
