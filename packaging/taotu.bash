# bash completion for taotu
_taotu()
{
    local cur prev words cword
    _init_completion || return

    local commands="download shop gui"
    local options="--save --batch -i --input-file --no-main --no-detail --no-other --no-video --flat
        --title --fit --format --jpeg-quality --csv --export --image-base --price-rule --keep-links --no-report --all-pictures --cookies --cookies-from-browser --api --api-pause --sleep-requests --download-archive -q --quiet -v --verbose --user-agent --connect-timeout
        --timeout -j --jobs --per-host --retries --no-hedge --proxy -h --help"

    if [[ ${words[1]} == shop ]]; then
        options="--cookies --cookies-from-browser --user-agent --proxy --sleep-requests -h --help"
    fi

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands -h --help -V --version" -- "$cur"))
        return
    fi

    case $prev in
        --save | --batch)
            _filedir -d
            return
            ;;
        -i | --input-file | --cookies | --download-archive)
            _filedir
            return
            ;;
        --cookies-from-browser)
            COMPREPLY=($(compgen -W "chromium chrome edge brave firefox" -- "$cur"))
            return
            ;;
        --csv)
            COMPREPLY=($(compgen -W "combined separate off" -- "$cur"))
            return
            ;;
        --export)
            COMPREPLY=($(compgen -W "json shopify woocommerce json,shopify,woocommerce" -- "$cur"))
            return
            ;;
        --user-agent | --connect-timeout | --timeout | -j | --jobs | --per-host | --retries | --proxy | --api-pause | --image-base | --price-rule | --sleep-requests)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _taotu taotu
