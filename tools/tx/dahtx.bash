# bash completion for dahtx

_dahtx()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --text|--freq|--wpm|--amp|--rise|--rate)
            return ;;
    esac
    local options='--text --output --play --freq --wpm --amp --rise --rate --version --help -h'
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -o filenames -F _dahtx dahtx
