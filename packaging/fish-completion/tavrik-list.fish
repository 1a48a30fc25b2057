# fish completion for tavrik-list. Options; after -a the six-character STATES,
# one of -, + and ? at a time ("." is "either" too); after -o, -A and
# --exclude-from a file; after -d a depth, after -j a number of threads; after
# --fields the field names, with commas; after -U a user name; otherwise
# PATHs, folders.

# The STATES typed so far, and the next character's three choices.
function __tavrik_list_states
    set -l typed (commandline -ct | string replace -r '^-a' '' | string replace -a -r '[\\\\\'"]' '')
    if string match -q -r '[^-+?.]' -- $typed; or test (string length -- "$typed") -ge 6
        return
    end
    if test -z "$typed"
        printf '%s\tthe default\n' '??--??'
    end
    for next in - + '?'
        printf '%s\n' "$typed$next"
    end
end

complete -c tavrik-list -f -a '(__fish_complete_directories)'
complete -c tavrik-list -s h -l help -d 'Print the help and exit'
complete -c tavrik-list -l version -d 'Print the version and exit'
complete -c tavrik-list -l masks -d 'Print the two attribute masks for STATES and exit'
complete -c tavrik-list -s 0 -d 'End lines on standard output with NUL'
complete -c tavrik-list -s P -l no-follow -d 'Enter no link to a directory'
complete -c tavrik-list -s x -l one-file-system -d 'Do not enter another file system'
complete -c tavrik-list -l dot-names -d 'List and walk names beginning with "." too, as hidden'
# The field names after what is typed up to the last comma.
function __tavrik_list_fields
    set -l typed (commandline -ct | string replace -r '^--fields=' '')
    set -l done (string replace -r '[^,]*$' '' -- $typed)
    for field in size depth attr uid gid inode links mtime atime ctime btime attrs path rel ext type mode owner group target
        printf '%s%s\n' $done $field
    end
end

complete -c tavrik-list -l fields -x -a '(__tavrik_list_fields)' -d 'Fields added to the format, from %2 on'
complete -c tavrik-list -l utc -d 'Times in UTC'
complete -c tavrik-list -l sort -x -a 'name none' -d "Each directory's entries by name, or as read"
complete -c tavrik-list -l name -x -d 'List only entries whose name matches GLOB'
complete -c tavrik-list -l iname -x -d 'As --name, in either case'
complete -c tavrik-list -l exclude -x -d 'Neither list nor enter what matches GLOB'
complete -c tavrik-list -l exclude-from -r -F -d 'The GLOBs of --exclude, one a line'
complete -c tavrik-list -l csv -d 'CSV records, a header row first'
complete -c tavrik-list -l json -d 'One JSON object a line'
complete -c tavrik-list -l summary -d 'Counts and the time taken on standard error'
complete -c tavrik-list -s d -l max-depth -x -a '1 2 3 4 5 6 7 8 9' -d 'List entries down to depth N'
complete -c tavrik-list -s j -l threads -x -a '1 2 4 8 16 32 64' -d 'N threads in all, at most 64'
complete -c tavrik-list -s f -x -a "'%s/%s' '%1:s' '%s'" -d 'The format string'
complete -c tavrik-list -s a -x -a '(__tavrik_list_states)' -d 'Six of - + ? for the attributes'
complete -c tavrik-list -s o -r -F -d 'Write the listing file'
complete -c tavrik-list -s U -l user -x -a '(__fish_complete_users)' -d 'Log in to a share as USER'
complete -c tavrik-list -s A -l authentication-file -r -F -d "Log in with smbclient's authentication file"
complete -c tavrik-list -s N -l no-pass -d 'Log in to a share as guest'
