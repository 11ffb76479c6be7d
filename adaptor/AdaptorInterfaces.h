// The scanner adaptor's interfaces that other programs compile against. So
// far the site-level questions (`ISite1Manager2`); the report columns and
// rows are the engine's `IFields2`, which the adaptor answers too.
#pragma once

#include "scanner/EngineInterfaces.h"

// Slot order is fixed; most site questions are answered E_NOTIMPL by the
// adaptor. fetch_site_properties hands out a stream object.
#define KIRVA_ISITE1MANAGER2(M)                                                                                    \
    M(DoSiteComparison,                                                                                            \
      (const BSTR& name, const BSTR& name2, const BSTR& templateDir, const BSTR& outputPath, const BSTR& homePage), \
      (name, name2, templateDir, outputPath, homePage))                                                            \
    M(GetScanInfo, (INT * stage, UINT* filesDone, UINT* filesLeft), (stage, filesDone, filesLeft))                 \
    M(LoadSiteMap, (const BSTR& fileName), (fileName))                                                             \
    M(GetStartupParams, (BSTR * parameters), (parameters))                                                         \
    M(GetSitePropInt, (INT property, INT* value), (property, value))                                               \
    M(fetch_site_properties, (IUnknown * *stream), (stream))                                                       \
    M(GetSiteRoot, (BSTR * url), (url))                                                                            \
    M(GetTotalSiteSize, (double* size), (size))                                                                    \
    M(GetHomePage, (BSTR * homePage), (homePage))                                                                  \
    M(GetSiteMapVersion, (LONG * version), (version))                                                              \
    M(GetStartTime, (INT asDate, BSTR* startTime), (asDate, startTime))                                            \
    M(GetScanDuration, (BSTR * duration), (duration))                                                              \
    M(ServerTypeString, (BSTR * serverType), (serverType))                                                         \
    M(GetUserAgent, (INT * userAgent), (userAgent))                                                                \
    M(GetRobotsText, (INT * value, BSTR* robotsText), (value, robotsText))                                         \
    M(GetSiteString, (BSTR * text), (text))                                                                        \
    M(GetSiteProp, (INT property, BSTR* value), (property, value))                                                 \
    M(GetEndTime, (INT asDate, BSTR* endTime), (asDate, endTime))
KIRVA_REMOTE_INTERFACE(ISite1Manager2, IUnknown, "{E9E0C2C5-956C-4B21-BF82-851E310BAC02}", KIRVA_ISITE1MANAGER2);
