#include "pac/PacScriptHelpers.h"

namespace kirva::pac {

// Date and time tests take an optional last argument "GMT"; a range whose end
// comes before its start wraps around (FRI to MON, DEC to FEB, 22 to 6).
const char* const kPacScriptHelpers = R"js(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(str, pattern) {
  var re = String(pattern).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
function alert(message) {}

var __pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __pacArgs(args) {
  var list = Array.prototype.slice.call(args);
  var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
  if (gmt) list.pop();
  var now = new Date();
  return {
    list: list,
    year: gmt ? now.getUTCFullYear() : now.getFullYear(),
    month: gmt ? now.getUTCMonth() : now.getMonth(),
    day: gmt ? now.getUTCDate() : now.getDate(),
    weekday: gmt ? now.getUTCDay() : now.getDay(),
    seconds: gmt ? now.getUTCHours() * 3600 + now.getUTCMinutes() * 60 + now.getUTCSeconds()
                 : now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds()
  };
}
function __pacInRange(low, value, high) {
  return low <= high ? low <= value && value <= high : value >= low || value <= high;
}
function weekdayRange() {
  var a = __pacArgs(arguments);
  var first = __pacDays.indexOf(String(a.list[0]).toUpperCase());
  var last = a.list.length > 1 ? __pacDays.indexOf(String(a.list[1]).toUpperCase()) : first;
  return first >= 0 && last >= 0 && __pacInRange(first, a.weekday, last);
}
function __pacDateParts(fields) {
  var parts = {};
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i];
    if (typeof f === 'string' && /^\d+$/.test(f)) f = Number(f);
    if (typeof f === 'number') {
      if (f > 31) parts.y = f; else parts.d = f;
    } else {
      var m = __pacMonths.indexOf(String(f).toUpperCase());
      if (m < 0) return null;
      parts.m = m;
    }
  }
  return parts;
}
function __pacDateKey(parts, y, m, d) {
  return ('y' in parts ? y : 0) * 10000 + ('m' in parts ? m : 0) * 100 + ('d' in parts ? d : 0);
}
function dateRange() {
  var a = __pacArgs(arguments), n = a.list.length;
  if ([1, 2, 4, 6].indexOf(n) < 0) return false;
  var half = n === 1 ? 1 : n / 2;
  var low = __pacDateParts(a.list.slice(0, half));
  var high = n === 1 ? low : __pacDateParts(a.list.slice(half));
  if (!low || !high || Object.keys(low).sort().join() !== Object.keys(high).sort().join()) return false;
  return __pacInRange(__pacDateKey(low, low.y, low.m, low.d), __pacDateKey(low, a.year, a.month, a.day),
                      __pacDateKey(low, high.y, high.m, high.d));
}
function timeRange() {
  var a = __pacArgs(arguments), v = a.list.map(Number), n = v.length, hour = Math.floor(a.seconds / 3600);
  if (n === 1) return hour === v[0];
  if (n === 2) return __pacInRange(v[0] * 3600, a.seconds, v[1] * 3600 - 1);
  if (n === 4) return __pacInRange(v[0] * 3600 + v[1] * 60, a.seconds, v[2] * 3600 + v[3] * 60 - 1);
  if (n === 6) return __pacInRange(v[0] * 3600 + v[1] * 60 + v[2], a.seconds, v[3] * 3600 + v[4] * 60 + v[5]);
  return false;
}
)js";

}  // namespace kirva::pac
