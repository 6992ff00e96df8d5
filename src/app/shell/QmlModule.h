#pragma once

namespace vantrel {

// Registers the `Vantrel` QML module: its QML files (at qrc:/Vantrel/, so an engine needs the
// import path "qrc:/") and every C++ type of src/app marked QML_ELEMENT, QML_NAMED_ELEMENT or
// QML_SINGLETON. A new C++ helper for the screens needs nothing more than that mark: the module's
// build lists it. Safe to call more than once.
void registerVantrelQmlModule();

}  // namespace vantrel
