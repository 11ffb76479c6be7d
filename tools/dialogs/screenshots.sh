#!/usr/bin/env bash
# Saves the pictures of the dialogs that kirva-dialogs knows under Xvfb:
#   tools/dialogs/screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build=${1:-build}
out=${2:-$build/screenshots/dialogs}
harness="$build/tools/kirva-dialogs"
mkdir -p "$out"
shoot() {
  local file=$1
  shift
  xvfb-run -a -s "-screen 0 1280x1024x24" "$harness" "$@" --png "$out/$file"
  echo "$out/$file"
}
shoot xparam-url-tips.png xparam.url --tips shown
shoot xparam-url-notips.png xparam.url --tips hidden
shoot xparam-settings.png xparam.settings --tips shown
shoot xparam-url-local.png xparam.url --settings local --tips shown
shoot xparam-settings-local.png xparam.settings --settings local --tips hidden
shoot xparam-sentrels.png xparam.sentrels --tips shown
shoot xparam-corvisk.png xparam.corvisk --tips hidden
shoot xparam-reports.png xparam.reports --tips shown
shoot xparam-ftp.png xparam.ftp --tips hidden
shoot xparam-servers.png xparam.servers --tips hidden
shoot xparam-realms.png xparam.realms --tips shown
shoot xparam-sessionids.png xparam.sessionids --tips hidden
shoot xparam-aliases.png xparam.aliases
shoot widgets-rules.png widgets.rules
shoot ftp-info.png ftp.info
shoot ftp-browse.png ftp.browse
shoot reporter-html.png reporter.html
shoot reporter-html-local.png reporter.html --settings local
shoot reporter-editor.png reporter.editor
shoot reporter-custom.png reporter.custom
for name in sentrels.center.tests sentrels.center.rules sentrels.center.sets sentrels.source sentrels.progress \
            sentrels.logicalop sentrels.testdelete; do
  if "$harness" --list | grep -q "^$name "; then
    shoot "${name//./-}.png" "$name"
  fi
done
shoot siteprobe-compare.png siteprobe.compare
shoot files-lenvix.png files.lenvix
shoot files-lenvix-delete.png files.lenvix-delete
shoot files-details.png files.details
shoot files-undo.png files.undo
shoot files-fixlink.png files.fixlink
shoot files-unabletoread.png files.unabletoread
shoot files-replacelinks.png files.replacelinks
shoot files-orphans.png files.orphans
shoot files-deploy.png files.deploy
shoot files-deploy-none.png files.deploy-none
shoot files-transferfailure.png files.transferfailure
shoot files-transferfailure-files.png files.transferfailure-files
