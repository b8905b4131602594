import { useId } from "react";
import { class_names } from "./classNames";
import { focus_ring } from "./focusRing";
import { ChevronDownIcon } from "./Icons";
import { useSelectList } from "./useSelectList";

export type SelectOption = {
  value: string;
  label: string;
  description?: string;
  tags?: string[];
  disabled?: boolean;
};

export type SelectProps = {
  label: string;
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  hint?: string;
};

/** The look of plain text inputs that stand beside a Select. */
export const plain_input_style = class_names(
  "h-11 w-full rounded-md border border-border-input bg-black/25 px-3 text-sm text-text placeholder:text-muted",
  "disabled:pointer-events-none disabled:opacity-50",
  focus_ring,
);

const nothing_to_choose = "Nothing to choose from.";

export function Select({
  label,
  value,
  options,
  onChange,
  placeholder = "Choose",
  disabled = false,
  hint,
}: SelectProps) {
  const base_id = useId();
  const label_id = `${base_id}-label`;
  const shown_id = `${base_id}-shown`;
  const list_id = `${base_id}-list`;
  const option_id = (index: number) => `${base_id}-option-${index}`;

  const { root_ref, control_ref, list_ref, open, upward, active, chosen_index, chosen, ...list } = useSelectList({
    options,
    value,
    onChange,
    disabled,
  });

  return (
    <div ref={root_ref} className="relative flex w-full flex-col gap-1.5">
      <div id={label_id} className="text-sm font-medium text-text">
        {label}
      </div>
      <button
        ref={control_ref}
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={list_id}
        aria-labelledby={`${label_id} ${shown_id}`}
        aria-activedescendant={open && active >= 0 ? option_id(active) : undefined}
        disabled={disabled}
        onClick={list.toggle}
        onKeyDown={list.on_key_down}
        onKeyUp={list.on_key_up}
        className={class_names(
          "flex min-h-11 w-full items-center gap-3 rounded-md border border-border-input bg-black/25 px-3 py-1.5 text-left",
          "transition-colors duration-base ease-brand hover:border-accent-soft/60",
          "disabled:pointer-events-none disabled:opacity-50",
          focus_ring,
        )}
      >
        <span id={shown_id} className="flex min-w-0 flex-1 flex-col">
          {chosen ? (
            <>
              <span className="truncate text-sm text-text" title={chosen.label}>
                {chosen.label}
              </span>
              {/* Not drawn between flex items; keeps the two lines apart when read out. */}
              {chosen.description && " "}
              {chosen.description && (
                <span className="truncate text-xs text-muted" title={chosen.description}>
                  {chosen.description}
                </span>
              )}
            </>
          ) : (
            <span className="truncate text-sm text-muted">{placeholder}</span>
          )}
        </span>
        <ChevronDownIcon
          size={16}
          className={class_names(
            "shrink-0 text-muted transition-transform duration-base ease-brand",
            open && "rotate-180",
          )}
        />
      </button>
      {hint && <p className="text-xs text-muted">{hint}</p>}
      {open && (
        <div
          ref={list_ref}
          id={list_id}
          role="listbox"
          aria-labelledby={label_id}
          tabIndex={-1}
          data-side={upward ? "up" : "down"}
          onMouseDown={(event) => event.preventDefault()}
          className={class_names(
            "glass-strong absolute inset-x-0 z-40 max-h-64 overflow-y-auto rounded-md p-1",
            upward ? "bottom-[calc(100%+4px)]" : "top-[calc(100%+4px)]",
          )}
        >
          {options.length === 0 ? (
            <p className="px-3 py-2 text-sm text-muted">{nothing_to_choose}</p>
          ) : (
            options.map((option, index) => (
              <SelectRow
                key={`${index}-${option.value}`}
                id={option_id(index)}
                index={index}
                option={option}
                chosen={index === chosen_index}
                active={index === active}
                onHover={() => list.hover(index)}
                onChoose={() => list.choose(index)}
              />
            ))
          )}
        </div>
      )}
    </div>
  );
}

type SelectRowProps = {
  id: string;
  index: number;
  option: SelectOption;
  chosen: boolean;
  active: boolean;
  onHover: () => void;
  onChoose: () => void;
};

function SelectRow({ id, index, option, chosen, active, onHover, onChoose }: SelectRowProps) {
  return (
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/interactive-supports-focus -- the combobox keeps the focus and takes the keys, pointing at this row with aria-activedescendant
    <div
      id={id}
      role="option"
      data-index={index}
      data-active={active ? "" : undefined}
      aria-selected={chosen}
      aria-disabled={option.disabled ? true : undefined}
      onMouseMove={onHover}
      onClick={onChoose}
      className={class_names(
        "flex cursor-pointer items-center gap-3 rounded-sm px-3 py-2 transition-colors duration-fast",
        chosen ? "bg-accent text-on-accent" : active ? "bg-white/12 text-text" : "text-text",
        option.disabled && "cursor-not-allowed opacity-45",
      )}
    >
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-sm font-medium" title={option.label}>
          {option.label}
        </span>
        {option.description && (
          <span
            className={class_names("truncate text-xs", chosen ? "text-on-accent/80" : "text-muted")}
            title={option.description}
          >
            {option.description}
          </span>
        )}
      </span>
      {option.tags && option.tags.length > 0 && (
        <span className="flex shrink-0 gap-1">
          {option.tags.map((tag) => (
            <span key={tag} className="rounded-pill border border-current/25 px-2 text-xs opacity-80">
              {tag}
            </span>
          ))}
        </span>
      )}
    </div>
  );
}
