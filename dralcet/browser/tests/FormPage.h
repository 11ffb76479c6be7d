// The form page both kinds of document read in the tests: the in-memory one
// and Chromium's. Positions: html 0, head 1, body 2, form 3, then the fields
// (FormPosition); the script that notes the handlers' calls comes last.
#pragma once

namespace dralcet::browser::fixtures {

inline constexpr const char* kForm = R"html(<html><head></head><body><form action="/f">
<input type="TEXT" name="t">
<input type="password" name="p">
<input type="hidden" name="h">
<input type="submit" value="Go">
<input name="untyped">
<input type="checkbox" name="c" onclick="note('box')">
<input type="radio" name="r" onclick="note('radio')">
<textarea name="ta"></textarea>
<select name="s1" onclick="note('click')" onchange="note('change')"><option>a</option><option>b</option></select>
<select name="s2"><option>a</option><option>b</option></select>
</form><p>Say HELLO to the World</p>
<img src="/Img/Logo.GIF"><img src="pics/b.gif">
<script>var notes = []; function note(what) { notes.push(what); }</script>
</body></html>)html";
enum FormPosition { kText = 4, kPassword, kHidden, kSubmit, kUntyped, kCheck, kRadio, kArea, kSelect1, kSelect2 = 15 };

}  // namespace dralcet::browser::fixtures
