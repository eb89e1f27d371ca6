#pragma once

#include <QString>
#include <exception>

namespace lucen::app {

// What a failure around the records means for the person, in the interface's language: a file
// that is no records file, is damaged or was written by a newer version says so with the file
// and what to do, the driver's own words last as detail; any other failure its own message.
QString RecordsProblemText(const std::exception& error);
// The same for a failure caught elsewhere; empty for none.
QString RecordsProblemText(const std::exception_ptr& error);

}  // namespace lucen::app
