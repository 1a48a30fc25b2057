# Prints what zsh's completion offers for each command line, as a user's Tab
# gets it: an interactive zsh on a pseudo-terminal (zpty) with the
# completions of DIR, and compadd wrapped to write down what is added. A key
# of our own completes and then marks the end, which is waited for before the
# next line is typed (keys typed ahead change what the completion does).
# Output: "== LINE", then one candidate a line, for each LINE.
#
# Usage: zsh -f zsh_complete.zsh DIR SCRATCH_FILE LINE...
zmodload zsh/zpty || exit 1
dir=$1 out=$2
shift 2
: >$out
zpty z zsh -f -i
zpty -w z "PROMPT= ; fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; local -a hits; builtin compadd -A hits \"\$@\"; (( \$#hits )) && print -l -- \$hits >> $out; builtin compadd \"\$@\"; }"
zpty -w z "probe() { zle complete-word; print -r -- -- >> $out; }; zle -N probe; bindkey '^T' probe"
# The end marks written so far.
ends() {
    local -a marks=(${(M)${(f)"$(<$out)"}:#--})
    print $#marks
}
ended=0
for line in "$@"; do
    print -r -- "== $line" >> $out
    zpty -w -n z "$line"$'\x14'
    (( ended++ ))
    # At most 30 s for one completion. What the shell shows is read and
    # dropped meanwhile: a full terminal would stop it.
    for i in {1..300}; do
        while zpty -rt z shown; do :; done
        (( $(ends) >= ended )) && break
        sleep 0.1
    done
    zpty -w -n z $'\C-u'
done
zpty -d z
(( $(ends) >= ended )) || { print -u2 "zsh_complete: a completion did not end"; exit 1 }
print -r -- ${(F)${(f)"$(<$out)"}:#--}
